// The video on a Wayland desktop: a surface of its own, placed as a subsurface under the
// window's surface, which the compositor composes with the page above it.
//
// Each picture is copied into one of a few shared-memory buffers used in turn (one the
// compositor still holds is never written, none is made per picture) and committed on its own:
// the window is not repainted for it, so the picture and the page each reach the screen whole,
// and the page's main loop stays free. A picture is committed only once the compositor has
// answered the previous one's frame callback: at most one per display frame, and none while
// the compositor shows nothing of the window (minimised, hidden, on another workspace).
//
// The window above must leave the video's place transparent and claim no opaque region
// there. Input never goes to this surface. UI thread only.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/video_picture.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct wp_presentation;

namespace ixo::gtkhost {

class WaylandVideoLayer {
 public:
  // Null unless `widget` is realized in a window of a Wayland display that offers subsurfaces
  // and shared memory. `canShow` is called when a picture that could not be shown can be now.
  static std::unique_ptr<WaylandVideoLayer> create(GtkWidget* widget, std::function<void()> canShow);
  ~WaylandVideoLayer();
  WaylandVideoLayer(const WaylandVideoLayer&) = delete;
  WaylandVideoLayer& operator=(const WaylandVideoLayer&) = delete;

  // Puts the layer over `widget`'s area `rect` (widget units) at `scale` device pixels per unit.
  // The position follows the window's next repaint (the caller queues one).
  void place(GtkWidget* widget, int x, int y, int width, int height, int scale);
  // Whether a picture can be committed now: the compositor answered the last one.
  bool ready() const { return frameCallback_ == nullptr; }
  // Commits `picture` letter-boxed on black over the placed area. False when it cannot now
  // (not ready, no free buffer, nothing placed): canShow follows.
  bool show(const VideoPicture::View& picture);
  // Takes the picture off the screen (the window shows no video).
  void clear();
  // Whether `widget`'s window is still the one the layer is under.
  bool under(GtkWidget* widget) const;

  // Whether the compositor keeps a buffer until the next one comes (it composes from it) rather
  // than giving it back at once (it copied it): known a quarter of a second after create(),
  // then canShow is called. Pictures wait until then.
  std::optional<bool> compositorKeepsBuffers() const { return keepsBuffers_; }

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
  Buffer* freeBuffer(int width, int height);
  void dropBuffer(Buffer* buffer);
  void wantShow();
  void startProbe();
  void endProbe();
  void finish(Feedback* entry, bool presented);

  static void onRelease(void* data, wl_buffer* buffer);
  static void onFrameDone(void* data, wl_callback* callback, std::uint32_t time);

  std::function<void()> canShow_;
  wl_display* display_ = nullptr;
  wl_surface* parent_ = nullptr;
  wl_compositor* compositor_ = nullptr;  // GDK's
  wl_shm* shm_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  wp_presentation* presentation_ = nullptr;  // optional
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
  wl_callback* frameCallback_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<std::unique_ptr<Feedback>> feedbacks_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0, scale_ = 0;  // width_/height_ in device pixels
  bool waiting_ = false;  // a show was refused: canShow follows
  bool mapped_ = false;
  bool frameCounts_ = false;  // the pending frame callback counts its picture as presented
  wl_buffer* probe_ = nullptr;  // while telling how the compositor keeps buffers
  bool probeReleased_ = false;
  unsigned probeTimer_ = 0;
  std::optional<bool> keepsBuffers_;
  Presented presented_;
};

}  // namespace ixo::gtkhost
