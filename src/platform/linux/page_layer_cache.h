// Keeps the page's pixels between the page's own updates.
//
// The page is a transparent layer above the video surface, in the same window: every new video
// picture makes GTK repaint the page's area too, and the web engine then blends its whole layer
// again (for a full-screen video, a flipped copy of 8 MB per picture at 1080p, most of the UI
// thread's time). The cache asks the engine to draw only when the page itself invalidated
// something (its window's invalidate handler sees exactly those), into a surface of its own; every
// other paint composes that surface, and only its tiles that are not fully transparent, so a video
// playing under a page with nothing over it costs no blending at all (coveredIn tells which).
//
// Only while `wanted` says so (the video surface is shown): with nothing moving below, the
// page draws itself straight into the window as usual, which costs a page that scrolls or
// animates less, and the cache's memory is given back.
//
// Works for any widget that has a window of its own (WebKitWebView has); for others it does
// nothing and the widget draws as usual. Its "draw" handlers that must go into the cache are
// connected after it (or after the widget's own drawing). UI thread only.
#pragma once
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ixo::gtkhost {

class PageLayerCache {
 public:
  PageLayerCache(GtkWidget* widget, std::function<bool()> wanted);
  ~PageLayerCache();
  PageLayerCache(const PageLayerCache&) = delete;
  PageLayerCache& operator=(const PageLayerCache&) = delete;

  // Where the widget, as it is on screen now, shows something over `area` (widget units): whole
  // tiles, clipped to the area; what lies below elsewhere in the area may be painted without the
  // widget. Null when the cache cannot tell (not in use, or the widget has something to draw
  // again). The caller destroys the region.
  cairo_region_t* coveredIn(const cairo_rectangle_int_t& area) const;
  // How often the widget itself was asked to draw (tests, diagnostics).
  std::uint64_t widgetDraws() const { return widgetDraws_; }

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void onRealize(GtkWidget* widget, gpointer self);
  static void onUnrealize(GtkWidget* widget, gpointer self);
  static void onInvalidate(GdkWindow* window, cairo_region_t* region);

  void attach();
  void detach();
  void dropSurface();
  bool ensureSurface(int width, int height, int scale);
  void refresh(cairo_region_t* dirty);
  void updateTiles(const cairo_rectangle_int_t& area);
  cairo_region_t* paintedRegion() const;
  void composeTiles(cairo_t* cr) const;

  GtkWidget* widget_;
  std::function<bool()> wanted_;
  GdkWindow* window_ = nullptr;  // the widget's own window while realized
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0, height_ = 0, scale_ = 0;  // of surface_, widget units and device pixels per unit
  cairo_region_t* dirty_;                   // widget units, what the widget must draw again
  int columns_ = 0, rows_ = 0;              // tiles of kTile device pixels over surface_
  std::vector<std::uint8_t> painted_;       // per tile: some pixel is not fully transparent
  std::uint64_t widgetDraws_ = 0;
  bool refreshing_ = false;
};

}  // namespace ixo::gtkhost
