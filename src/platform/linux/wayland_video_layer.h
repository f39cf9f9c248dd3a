// The video on a Wayland desktop: a surface of its own, placed as a subsurface under the
// window's surface, which the compositor composes with the page above it; or over the window's
// surface while the window draws nothing over the video, where the compositor then has one
// opaque surface to draw instead of two to blend.
//
// Each picture is copied into one of a few shared-memory buffers used in turn (one the
// compositor still holds is never written, none is made per picture) and committed on its own:
// the window is not repainted for it, so the picture and the page each reach the screen whole.
// A picture is committed only once the compositor has answered the previous one's frame
// callback: at most one per display frame, and none while the compositor shows nothing of the
// window (minimised, hidden, on another workspace). The layer's objects have an event queue of
// their own, read and dispatched by a thread of the layer's, which also takes and commits the
// pictures: a page that keeps the UI thread busy painting delays no picture, and pictures cost
// the UI thread nothing.
//
// The window above must leave the video's place transparent and claim no opaque region
// there. Input never goes to this surface.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/video_picture.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct wp_presentation;

namespace ixo::gtkhost {

class WaylandVideoLayer {
 public:
  // Null unless `widget`'s window (the widget itself may be hidden yet) has its surface on a
  // Wayland display that offers subsurfaces and shared memory. `decided` is called on the UI
  // thread once compositorKeepsBuffers() knows. `canShow`, on the layer's thread, when a
  // picture that show() refused can go now.
  static std::unique_ptr<WaylandVideoLayer> create(GtkWidget* widget, std::function<void()> decided,
                                                   std::function<void()> canShow = nullptr);
  ~WaylandVideoLayer();
  WaylandVideoLayer(const WaylandVideoLayer&) = delete;
  WaylandVideoLayer& operator=(const WaylandVideoLayer&) = delete;

  // Puts the layer over `widget`'s area `rect` (widget units) at `scale` device pixels per unit.
  // The position follows the window's next repaint (the caller queues one). UI thread.
  void place(GtkWidget* widget, int x, int y, int width, int height, int scale);
  // Over the window's surface or under it, from the window's next commit on, so that the change
  // reaches the screen with the paint that called for it: over it only where the window's paint
  // leaves the placed area fully transparent. Under it at first. UI thread, during the window's
  // paint.
  void stackAbove(bool above);
  // Commits `picture` letter-boxed on black over the placed area. False when it cannot now
  // (the compositor has not answered the last one, no free buffer, nothing placed, still
  // telling how the compositor keeps buffers): canShow follows. Any thread.
  bool show(const VideoPicture::View& picture);

  // Where the layer's own thread takes pictures from, at every wake() and whenever the
  // compositor can take one: `next` gives the newest picture for an area of width x height
  // device pixels, `shown` is told it was committed. UI thread; clear() stops it.
  struct Source {
    std::function<VideoPicture::View(int width, int height)> next;
    std::function<void(const VideoPicture::View&)> shown;
  };
  void present(Source source);
  // A new picture waits. Any thread.
  void wake();
  // Takes the picture off the screen and stops taking pictures (the window shows no video).
  void clear();
  // Whether `widget`'s window is still the one the layer is under. UI thread.
  bool under(GtkWidget* widget) const;

  // Whether the compositor keeps a buffer until the next one comes (it composes from it) rather
  // than giving it back at once (it copied it): known a quarter of a second after create().
  std::optional<bool> compositorKeepsBuffers() const;

  // Pictures the compositor reported on since the last call: presented, of. From its presentation
  // feedback; a compositor without it (KWin 5) answers frame callbacks once it drew the frame.
  struct Presented {
    std::uint64_t presented = 0, of = 0;
  };
  Presented takePresented();

 private:
  struct Buffer;
  struct Feedback;

  WaylandVideoLayer() = default;
  bool showLocked(const VideoPicture::View& picture);
  void clearLocked();
  Buffer* freeBuffer(int width, int height);
  void dropBuffer(Buffer* buffer);
  void startProbe();
  void endProbe();
  void finish(Feedback* entry, bool presented);
  void run();
  void pump();

  static void onRelease(void* data, wl_buffer* buffer);
  static void onFrameDone(void* data, wl_callback* callback, std::uint32_t time);

  std::function<void()> decided_, canShow_;
  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;  // every object of the layer's: dispatched by its thread
  wl_surface* parent_ = nullptr;
  wl_compositor* compositor_ = nullptr;  // GDK's
  wl_shm* shm_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  wp_presentation* presentation_ = nullptr;  // optional
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
  int wakeFd_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards what follows, on the UI thread and the layer's
  bool quit_ = false;
  Source source_;
  std::uint64_t sourceSerial_ = 0;  // what the layer shows of the source: picture, its area, buffer size
  int sourceAreaWidth_ = 0, sourceAreaHeight_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;
  wl_callback* frameCallback_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<std::unique_ptr<Feedback>> feedbacks_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0, scale_ = 0;  // width_/height_ in device pixels
  bool above_ = false;  // over the window's surface
  bool waiting_ = false;  // a show was refused: canShow follows
  bool mapped_ = false;  // a picture shows (else the transparent pixel, or nothing)
  int opaqueWidth_ = 0, opaqueHeight_ = 0;  // the opaque region given, device pixels
  bool frameCounts_ = false;  // the pending frame callback counts its picture as presented
  wl_buffer* blank_ = nullptr;  // one transparent pixel: the probe, then what shows without a picture
  bool probing_ = false;  // telling how the compositor keeps buffers
  bool probeReleased_ = false;
  unsigned probeTimer_ = 0;  // UI thread
  std::optional<bool> keepsBuffers_;
  Presented presented_;
};

}  // namespace ixo::gtkhost
