#include "platform/linux/page_layer_cache.h"

#include <algorithm>
#include <utility>

namespace ixo::gtkhost {

namespace {

constexpr int kTile = 64;  // device pixels; a tile is composed or skipped as a whole
constexpr char kCacheKey[] = "ixo-page-layer-cache";

}  // namespace

PageLayerCache::PageLayerCache(GtkWidget* widget, std::function<bool()> wanted)
    : widget_(GTK_WIDGET(g_object_ref(widget))), wanted_(std::move(wanted)), dirty_(cairo_region_create()) {
  // "draw" runs its handlers before the widget's own drawing, which a handler returning TRUE skips.
  g_signal_connect(widget_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect_after(widget_, "realize", G_CALLBACK(onRealize), this);
  g_signal_connect(widget_, "unrealize", G_CALLBACK(onUnrealize), this);
  if (gtk_widget_get_realized(widget_)) attach();
}

PageLayerCache::~PageLayerCache() {
  g_signal_handlers_disconnect_by_data(widget_, this);
  detach();
  cairo_region_destroy(dirty_);
  g_object_unref(widget_);
}

void PageLayerCache::onRealize(GtkWidget*, gpointer self) { static_cast<PageLayerCache*>(self)->attach(); }

void PageLayerCache::onUnrealize(GtkWidget*, gpointer self) { static_cast<PageLayerCache*>(self)->detach(); }

void PageLayerCache::attach() {
  detach();
  if (!gtk_widget_get_has_window(widget_)) return;  // its drawing cannot be told apart from its parent's
  window_ = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget_)));
  g_object_set_data(G_OBJECT(window_), kCacheKey, this);
  gdk_window_set_invalidate_handler(window_, onInvalidate);
}

void PageLayerCache::detach() {
  if (window_ != nullptr) {
    gdk_window_set_invalidate_handler(window_, nullptr);
    g_object_set_data(G_OBJECT(window_), kCacheKey, nullptr);
    g_object_unref(window_);
    window_ = nullptr;
  }
  dropSurface();
}

void PageLayerCache::dropSurface() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  width_ = height_ = scale_ = 0;
}

// Called for every invalidation of the widget's window or of windows inside it: what the widget
// (the page) wants drawn again. Invalidations of the window below (a new video picture) do not
// come here.
void PageLayerCache::onInvalidate(GdkWindow* window, cairo_region_t* region) {
  auto* self = static_cast<PageLayerCache*>(g_object_get_data(G_OBJECT(window), kCacheKey));
  if (self != nullptr) cairo_region_union(self->dirty_, region);
}

gboolean PageLayerCache::onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PageLayerCache*>(data);
  if (self->window_ == nullptr || self->refreshing_) return FALSE;
  if (self->wanted_ && !self->wanted_()) {
    self->dropSurface();  // made anew, whole, when it is wanted again
    cairo_region_destroy(std::exchange(self->dirty_, cairo_region_create()));
    return FALSE;
  }
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return FALSE;
  self->ensureSurface(width, height, gtk_widget_get_scale_factor(widget));
  if (!cairo_region_is_empty(self->dirty_)) {
    // Taken out first: what the widget invalidates while it draws waits for the next paint.
    cairo_region_t* dirty = std::exchange(self->dirty_, cairo_region_create());
    self->refresh(dirty);
    cairo_region_destroy(dirty);
  }
  self->composeTiles(cr);
  return TRUE;
}

// A new surface (first paint, new size or scale) starts wholly invalid.
bool PageLayerCache::ensureSurface(int width, int height, int scale) {
  if (surface_ != nullptr && width == width_ && height == height_ && scale == scale_) return false;
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(surface_, scale, scale);
  width_ = width;
  height_ = height;
  scale_ = scale;
  columns_ = (width * scale + kTile - 1) / kTile;
  rows_ = (height * scale + kTile - 1) / kTile;
  painted_.assign(static_cast<std::size_t>(columns_) * rows_, 0);
  const cairo_rectangle_int_t whole{0, 0, width, height};
  cairo_region_union_rectangle(dirty_, &whole);
  return true;
}

// The widget draws what it invalidated, on transparency, into the surface.
void PageLayerCache::refresh(cairo_region_t* dirty) {
  const cairo_rectangle_int_t whole{0, 0, width_, height_};
  cairo_region_intersect_rectangle(dirty, &whole);
  if (cairo_region_is_empty(dirty)) return;
  cairo_t* cr = cairo_create(surface_);
  gdk_cairo_region(cr, dirty);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  ++widgetDraws_;
  refreshing_ = true;  // this once, the widget's drawing runs, onto the surface
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget_, "draw", cr, &handled);
  refreshing_ = false;
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(dirty, &extents);
  updateTiles(extents);
}

// Which tiles over `area` (widget units) hold a pixel that is not fully transparent.
void PageLayerCache::updateTiles(const cairo_rectangle_int_t& area) {
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const int pixelWidth = width_ * scale_, pixelHeight = height_ * scale_;
  const int firstColumn = area.x * scale_ / kTile, lastColumn = std::min(columns_ - 1, ((area.x + area.width) * scale_ - 1) / kTile);
  const int firstRow = area.y * scale_ / kTile, lastRow = std::min(rows_ - 1, ((area.y + area.height) * scale_ - 1) / kTile);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const int x0 = column * kTile, x1 = std::min(pixelWidth, x0 + kTile);
      const int y1 = std::min(pixelHeight, (row + 1) * kTile);
      bool seen = false;
      for (int y = row * kTile; y < y1 && !seen; ++y) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        std::uint32_t any = 0;  // premultiplied: a fully transparent pixel is all zero
        for (int x = x0; x < x1; ++x) any |= pixels[x];
        seen = any != 0;
      }
      painted_[static_cast<std::size_t>(row) * columns_ + column] = seen ? 1 : 0;
    }
  }
}

cairo_region_t* PageLayerCache::coveredIn(const cairo_rectangle_int_t& area) const {
  if (window_ == nullptr || surface_ == nullptr || !cairo_region_is_empty(dirty_)) return nullptr;
  if (gtk_widget_get_allocated_width(widget_) != width_ || gtk_widget_get_allocated_height(widget_) != height_ ||
      gtk_widget_get_scale_factor(widget_) != scale_)
    return nullptr;
  cairo_region_t* covered = paintedRegion();
  cairo_region_intersect_rectangle(covered, &area);
  return covered;
}

// The tiles that hold something, in widget units (rounded outwards), within the surface.
cairo_region_t* PageLayerCache::paintedRegion() const {
  cairo_region_t* region = cairo_region_create();
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      if (painted_[static_cast<std::size_t>(row) * columns_ + column] == 0) continue;
      const int x0 = column * kTile / scale_, y0 = row * kTile / scale_;
      const cairo_rectangle_int_t tile{x0, y0, ((column + 1) * kTile + scale_ - 1) / scale_ - x0,
                                       ((row + 1) * kTile + scale_ - 1) / scale_ - y0};
      cairo_region_union_rectangle(region, &tile);
    }
  }
  const cairo_rectangle_int_t whole{0, 0, width_, height_};
  cairo_region_intersect_rectangle(region, &whole);
  return region;
}

// Blends the surface's tiles that hold something over what lies below.
void PageLayerCache::composeTiles(cairo_t* cr) const {
  cairo_region_t* painted = paintedRegion();
  if (!cairo_region_is_empty(painted)) {
    cairo_save(cr);
    gdk_cairo_region(cr, painted);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_region_destroy(painted);
}

}  // namespace ixo::gtkhost
