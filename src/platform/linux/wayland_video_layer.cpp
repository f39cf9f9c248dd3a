#include "platform/linux/wayland_video_layer.h"

#include <gdk/gdkwayland.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
// Generated C: its request wp_presentation_feedback() is named like the object's type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "presentation-time-client-protocol.h"
#pragma GCC diagnostic pop

using PresentationFeedback = struct wp_presentation_feedback;

namespace ixo::gtkhost {

namespace {

constexpr std::size_t kMaxBuffers = 3;  // one on screen, one the compositor may still read, one to write
constexpr unsigned kProbeMs = 250;       // how long a compositor that copies may take to give a buffer back

struct Globals {
  wl_shm* shm = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wp_presentation* presentation = nullptr;
};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
    globals->subcompositor =
        static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  } else if (std::strcmp(interface, wp_presentation_interface.name) == 0) {
    globals->presentation =
        static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
  }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

// The globals GDK does not bind for us, asked and kept on the layer's own queue (GDK's events
// are not dispatched there). Before the layer's thread starts: the roundtrip dispatches it here.
Globals bindGlobals(wl_display* display, wl_event_queue* queue) {
  Globals globals;
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  wl_display_roundtrip_queue(display, queue);
  wl_registry_destroy(registry);
  return globals;
}

// The widget's top-left corner in its toplevel window's surface: its window's corner (a widget
// without a window of its own is placed by its allocation in its parent's), then each window's
// place in its parent up to the toplevel.
void offsetInToplevel(GtkWidget* widget, int* x, int* y) {
  *x = *y = 0;
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    *x = allocation.x;
    *y = allocation.y;
  }
  for (GdkWindow* window = gtk_widget_get_window(widget);
       window != nullptr && window != gdk_window_get_toplevel(window); window = gdk_window_get_parent(window)) {
    int wx = 0, wy = 0;
    gdk_window_get_position(window, &wx, &wy);
    *x += wx;
    *y += wy;
  }
}

// The surface of the widget's window, through the toplevel widget: the widget may be hidden yet.
wl_surface* toplevelSurface(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  if (window == nullptr || !GDK_IS_WAYLAND_WINDOW(window)) return nullptr;
  return gdk_wayland_window_get_wl_surface(gdk_window_get_toplevel(window));
}

}  // namespace

struct WaylandVideoLayer::Buffer {
  WaylandVideoLayer* layer = nullptr;
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;
  std::size_t size = 0;
  int width = 0, height = 0, stride = 0;
  bool held = false;  // attached and not yet released by the compositor
  // Where its last picture went (x, y, width, height; -1: nothing written yet): the rest is black.
  int placed[4] = {-1, -1, -1, -1};
};

struct WaylandVideoLayer::Feedback {
  WaylandVideoLayer* layer = nullptr;
  PresentationFeedback* feedback = nullptr;
};

std::unique_ptr<WaylandVideoLayer> WaylandVideoLayer::create(GtkWidget* widget, std::function<void()> decided,
                                                             std::function<void()> canShow) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  wl_surface* parent = toplevelSurface(widget);
  wl_compositor* compositor = gdk_wayland_display_get_wl_compositor(display);
  if (parent == nullptr || compositor == nullptr) return nullptr;
  std::unique_ptr<WaylandVideoLayer> layer(new WaylandVideoLayer());
  layer->decided_ = std::move(decided);
  layer->canShow_ = std::move(canShow);
  layer->display_ = gdk_wayland_display_get_wl_display(display);
  layer->queue_ = wl_display_create_queue(layer->display_);
  const Globals globals = bindGlobals(layer->display_, layer->queue_);
  layer->shm_ = globals.shm;
  layer->subcompositor_ = globals.subcompositor;
  layer->presentation_ = globals.presentation;
  layer->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (layer->shm_ == nullptr || layer->subcompositor_ == nullptr || layer->wakeFd_ < 0) {
    logMessage("video : le compositeur n'offre pas de sous-surface, image peinte par la fenetre");
    return nullptr;
  }
  layer->parent_ = parent;
  layer->compositor_ = compositor;
  layer->surface_ = wl_compositor_create_surface(compositor);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(layer->surface_), layer->queue_);  // and its frame callbacks
  wl_region* nowhere = wl_compositor_create_region(compositor);
  wl_surface_set_input_region(layer->surface_, nowhere);  // the page above takes all input
  wl_region_destroy(nowhere);
  layer->subsurface_ = wl_subcompositor_get_subsurface(layer->subcompositor_, layer->surface_, parent);
  wl_subsurface_place_below(layer->subsurface_, parent);
  wl_subsurface_set_desync(layer->subsurface_);  // pictures do not wait for the window's commits
  layer->startProbe();
  wl_display_flush(layer->display_);
  layer->thread_ = std::thread([raw = layer.get()] { raw->run(); });
  return layer;
}

WaylandVideoLayer::~WaylandVideoLayer() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake();
    thread_.join();
  }
  if (probeTimer_ != 0) g_source_remove(probeTimer_);
  if (blank_ != nullptr) wl_buffer_destroy(blank_);
  for (auto& entry : feedbacks_) wp_presentation_feedback_destroy(entry->feedback);
  if (frameCallback_ != nullptr) wl_callback_destroy(frameCallback_);
  while (!buffers_.empty()) dropBuffer(buffers_.back().get());
  if (subsurface_ != nullptr) wl_subsurface_destroy(subsurface_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  if (presentation_ != nullptr) wp_presentation_destroy(presentation_);
  if (subcompositor_ != nullptr) wl_subcompositor_destroy(subcompositor_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (display_ != nullptr) wl_display_flush(display_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

// The layer's thread: reads the display beside GDK (libwayland's prepare/read protocol lets
// several threads read one connection), dispatches the layer's queue, and takes the newest
// picture whenever one waits and the compositor can take it.
void WaylandVideoLayer::run() {
  pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    while (wl_display_prepare_read_queue(display_, queue_) != 0) wl_display_dispatch_queue_pending(display_, queue_);
    wl_display_flush(display_);
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      wl_display_cancel_read(display_);
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return;  // the display is gone: GDK says so
    wl_display_dispatch_queue_pending(display_, queue_);
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      if (read(wakeFd_, &count, sizeof count) < 0) count = 0;
    }
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
    }
    pump();
  }
}

void WaylandVideoLayer::wake() {
  const std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) return;  // the counter is full: a wake is pending anyway
}

// The source's newest picture, unless it shows already or cannot go now; a refused show to
// someone else is answered.
void WaylandVideoLayer::pump() {
  bool answer = false;
  {
    std::lock_guard lock(mutex_);
    if (source_.next && keepsBuffers_.has_value() && frameCallback_ == nullptr && width_ > 0 && height_ > 0) {
      const VideoPicture::View picture = source_.next(width_, height_);
      const bool same = sourceSerial_ != 0 && picture.serial == sourceSerial_ &&
                        picture.areaWidth == sourceAreaWidth_ && picture.areaHeight == sourceAreaHeight_ &&
                        width_ == sourceWidth_ && height_ == sourceHeight_;
      if (!same && showLocked(picture)) {
        sourceSerial_ = picture.serial;
        sourceAreaWidth_ = picture.areaWidth;
        sourceAreaHeight_ = picture.areaHeight;
        sourceWidth_ = width_;
        sourceHeight_ = height_;
        if (source_.shown) source_.shown(picture);
      }
    }
    if (waiting_ && frameCallback_ == nullptr && !probing_) {
      waiting_ = false;
      answer = true;
    }
  }
  if (answer && canShow_) canShow_();
}

void WaylandVideoLayer::present(Source source) {
  {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    sourceSerial_ = 0;
  }
  wake();
}

bool WaylandVideoLayer::under(GtkWidget* widget) const { return toplevelSurface(widget) == parent_; }

void WaylandVideoLayer::place(GtkWidget* widget, int x, int y, int width, int height, int scale) {
  int offsetX = 0, offsetY = 0;
  offsetInToplevel(widget, &offsetX, &offsetY);
  std::lock_guard lock(mutex_);
  if (offsetX + x != x_ || offsetY + y != y_) {
    x_ = offsetX + x;
    y_ = offsetY + y;
    wl_subsurface_set_position(subsurface_, x_, y_);  // takes effect with the window's next commit
  }
  if (std::max(width, 0) * scale != width_ || std::max(height, 0) * scale != height_ || scale != scale_) {
    width_ = std::max(width, 0) * scale;
    height_ = std::max(height, 0) * scale;
    scale_ = scale;
    wake();  // the picture at the new size
  }
}

void WaylandVideoLayer::stackAbove(bool above) {
  std::lock_guard lock(mutex_);
  if (above == above_) return;
  above_ = above;
  if (above) {
    wl_subsurface_place_above(subsurface_, parent_);
  } else {
    wl_subsurface_place_below(subsurface_, parent_);
  }
}

WaylandVideoLayer::Buffer* WaylandVideoLayer::freeBuffer(int width, int height) {
  for (auto& buffer : buffers_) {
    if (!buffer->held && buffer->width == width && buffer->height == height) return buffer.get();
  }
  for (std::size_t i = buffers_.size(); i-- > 0;) {  // free ones of another size go
    if (!buffers_[i]->held) dropBuffer(buffers_[i].get());
  }
  if (buffers_.size() >= kMaxBuffers) return nullptr;
  auto buffer = std::make_unique<Buffer>();
  buffer->layer = this;
  buffer->width = width;
  buffer->height = height;
  buffer->stride = width * 4;
  buffer->size = static_cast<std::size_t>(buffer->stride) * height;
  const int fd = memfd_create("ixotv-video", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(buffer->size)) != 0) {
    if (fd >= 0) close(fd);
    logMessage("video : memoire partagee indisponible");
    return nullptr;
  }
  void* memory = mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    logMessage("video : memoire partagee indisponible");
    return nullptr;
  }
  buffer->pixels = static_cast<std::uint8_t*>(memory);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(buffer->size));
  buffer->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, buffer->stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  close(fd);
  static constexpr wl_buffer_listener kListener{onRelease};
  wl_buffer_add_listener(buffer->buffer, &kListener, buffer.get());
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void WaylandVideoLayer::dropBuffer(Buffer* buffer) {
  wl_buffer_destroy(buffer->buffer);
  munmap(buffer->pixels, buffer->size);
  std::erase_if(buffers_, [buffer](const auto& b) { return b.get() == buffer; });
}

// The compositor's answers come on the layer's thread, which pumps after them.
void WaylandVideoLayer::onRelease(void* data, wl_buffer*) {
  auto* buffer = static_cast<Buffer*>(data);
  std::lock_guard lock(buffer->layer->mutex_);
  buffer->held = false;
}

void WaylandVideoLayer::onFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  auto* layer = static_cast<WaylandVideoLayer*>(data);
  std::lock_guard lock(layer->mutex_);
  wl_callback_destroy(callback);
  layer->frameCallback_ = nullptr;
  if (layer->frameCounts_) {  // no presentation feedback: the frame's answer is the nearest sign
    ++layer->presented_.presented;
    ++layer->presented_.of;
  }
}

// Copies the picture into the buffer, centred where it was made for another size (a resize the
// scaler has not caught up with), cropped to the buffer; black around it, written only when
// the picture's place in this buffer changed.
static void copyPicture(std::uint8_t* pixels, int width, int height, int stride, int placed[4],
                        const VideoPicture::View& picture) {
  int x = 0, y = 0, w = 0, h = 0, sourceX = 0, sourceY = 0;
  if (picture.serial != 0) {
    const bool own = picture.areaWidth == width && picture.areaHeight == height;
    x = own ? picture.fit.x : (width - picture.fit.width) / 2;
    y = own ? picture.fit.y : (height - picture.fit.height) / 2;
    w = picture.fit.width;
    h = picture.fit.height;
    if (x < 0) sourceX = -x, w += x, x = 0;
    if (y < 0) sourceY = -y, h += y, y = 0;
    w = std::max(0, std::min(w, width - x));
    h = std::max(0, std::min(h, height - y));
  }
  if (placed[0] != x || placed[1] != y || placed[2] != w || placed[3] != h) {
    // Black with its fourth byte 255, as the scaler's pictures: weston reads that byte as alpha.
    std::fill_n(reinterpret_cast<std::uint32_t*>(pixels), static_cast<std::size_t>(stride / 4) * height,
                0xFF000000u);
    placed[0] = x, placed[1] = y, placed[2] = w, placed[3] = h;
  }
  for (int row = 0; row < h; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(y + row) * stride + static_cast<std::size_t>(x) * 4,
                picture.pixels + static_cast<std::size_t>(sourceY + row) * picture.stride +
                    static_cast<std::size_t>(sourceX) * 4,
                static_cast<std::size_t>(w) * 4);
  }
}

bool WaylandVideoLayer::show(const VideoPicture::View& picture) {
  std::lock_guard lock(mutex_);
  return showLocked(picture);
}

bool WaylandVideoLayer::showLocked(const VideoPicture::View& picture) {
  if (width_ <= 0 || height_ <= 0) return false;
  if (probing_) {  // a picture now would make any compositor give the probe back
    waiting_ = true;
    return false;
  }
  Buffer* buffer = frameCallback_ == nullptr ? freeBuffer(width_, height_) : nullptr;
  if (buffer == nullptr) {
    waiting_ = true;
    return false;
  }
  copyPicture(buffer->pixels, buffer->width, buffer->height, buffer->stride, buffer->placed, picture);
  if (opaqueWidth_ != width_ || opaqueHeight_ != height_) {
    // Opaque: the compositor need not draw what lies below.
    wl_region* whole = wl_compositor_create_region(compositor_);
    wl_region_add(whole, 0, 0, width_ / scale_, height_ / scale_);
    wl_surface_set_opaque_region(surface_, whole);
    wl_region_destroy(whole);
    opaqueWidth_ = width_;
    opaqueHeight_ = height_;
  }
  wl_surface_attach(surface_, buffer->buffer, 0, 0);
  wl_surface_set_buffer_scale(surface_, scale_);
  wl_surface_damage(surface_, 0, 0, width_ / scale_, height_ / scale_);
  buffer->held = true;
  static constexpr wl_callback_listener kFrameListener{onFrameDone};
  frameCallback_ = wl_surface_frame(surface_);
  frameCounts_ = presentation_ == nullptr && picture.serial != 0;
  wl_callback_add_listener(frameCallback_, &kFrameListener, this);
  if (presentation_ != nullptr && picture.serial != 0) {
    static constexpr wp_presentation_feedback_listener kFeedbackListener{
        [](void*, PresentationFeedback*, wl_output*) {},
        [](void* data, PresentationFeedback*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t, std::uint32_t, std::uint32_t) { static_cast<Feedback*>(data)->layer->finish(static_cast<Feedback*>(data), true); },
        [](void* data, PresentationFeedback*) { static_cast<Feedback*>(data)->layer->finish(static_cast<Feedback*>(data), false); }};
    auto entry = std::make_unique<Feedback>();
    entry->layer = this;
    entry->feedback = wp_presentation_feedback(presentation_, surface_);
    wp_presentation_feedback_add_listener(entry->feedback, &kFeedbackListener, entry.get());
    feedbacks_.push_back(std::move(entry));
  }
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  mapped_ = true;
  return true;
}

void WaylandVideoLayer::clear() {
  std::lock_guard lock(mutex_);
  source_ = {};
  clearLocked();
}

// The surface stays mapped, showing its transparent pixel: a compositor may not schedule a
// repaint for a surface mapped again on its own (weston, when the window committed meanwhile),
// and would then never answer its frame callback.
void WaylandVideoLayer::clearLocked() {
  waiting_ = false;
  sourceSerial_ = 0;
  if (!mapped_) return;
  wl_surface_attach(surface_, blank_, 0, 0);
  wl_surface_set_buffer_scale(surface_, 1);
  wl_surface_set_opaque_region(surface_, nullptr);
  opaqueWidth_ = opaqueHeight_ = 0;
  wl_surface_damage(surface_, 0, 0, 1, 1);
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  mapped_ = false;
  if (blank_ == nullptr && frameCallback_ != nullptr) {  // an unmapped surface gets no answer
    wl_callback_destroy(frameCallback_);
    frameCallback_ = nullptr;
    if (frameCounts_) ++presented_.of;
  }
}

void WaylandVideoLayer::finish(Feedback* entry, bool presented) {
  std::lock_guard lock(mutex_);
  if (presented) ++presented_.presented;
  ++presented_.of;
  wp_presentation_feedback_destroy(entry->feedback);
  std::erase_if(feedbacks_, [entry](const auto& e) { return e.get() == entry; });
}

// Whether the compositor keeps a buffer while it is the surface's latest: one transparent pixel
// is committed, and given back within kProbeMs by a compositor that copies, never by one that
// composes from it until the next commit. The pixel stays: the surface shows it whenever it has
// no picture.
void WaylandVideoLayer::startProbe() {
  const int fd = memfd_create("ixotv-video-probe", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    keepsBuffers_ = true;  // unknown: the layer's way, right on every compositor
    return;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, 4);  // zero-filled: a transparent pixel
  blank_ = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static constexpr wl_buffer_listener kListener{[](void* data, wl_buffer*) {
    auto* layer = static_cast<WaylandVideoLayer*>(data);
    std::lock_guard lock(layer->mutex_);
    if (layer->probing_) layer->probeReleased_ = true;
  }};
  wl_buffer_add_listener(blank_, &kListener, this);
  probing_ = true;
  wl_surface_attach(surface_, blank_, 0, 0);
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  probeTimer_ = g_timeout_add(kProbeMs, [](gpointer data) -> gboolean {
    auto* layer = static_cast<WaylandVideoLayer*>(data);
    layer->probeTimer_ = 0;
    layer->endProbe();
    return G_SOURCE_REMOVE;
  }, this);
}

void WaylandVideoLayer::endProbe() {
  bool keeps = false;
  {
    std::lock_guard lock(mutex_);
    keeps = !probeReleased_;
    keepsBuffers_ = keeps;
    probing_ = false;
  }
  logMessage(keeps ? "video : surface propre sous la page (le compositeur garde les tampons)"
                   : "video : peinte par la fenetre (le compositeur copie les tampons)");
  wake();  // a show refused meanwhile is answered
  if (decided_) decided_();
}

std::optional<bool> WaylandVideoLayer::compositorKeepsBuffers() const {
  std::lock_guard lock(mutex_);
  return keepsBuffers_;
}

WaylandVideoLayer::Presented WaylandVideoLayer::takePresented() {
  std::lock_guard lock(mutex_);
  const Presented taken = presented_;
  presented_ = {};
  return taken;
}

}  // namespace ixo::gtkhost
