// The page layer cache on a real X display: a transparent "page" widget with a box on it, over
// a "video" widget whose colour changes. What the screen shows must be what the two widgets
// drawn directly would show, while the page widget itself draws only when it invalidated itself.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/page_layer_cache.h"
#include "support/wait.h"

using namespace ixo::gtkhost;

namespace {

struct Scene {
  std::uint32_t video = 0x0000FF;  // RGB
  int boxX = 40, boxY = 40;        // a 60 x 60 box, half-transparent red on its right half
  int pageDraws = 0;
};

void fill(cairo_t* cr, std::uint32_t rgb, double alpha = 1) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

gboolean drawVideo(GtkWidget*, cairo_t* cr, gpointer data) {
  fill(cr, static_cast<Scene*>(data)->video);
  cairo_paint(cr);
  return TRUE;
}

gboolean drawPage(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* scene = static_cast<Scene*>(data);
  ++scene->pageDraws;
  fill(cr, 0xFF0000);
  cairo_rectangle(cr, scene->boxX, scene->boxY, 30, 60);
  cairo_fill(cr);
  fill(cr, 0xFF0000, 0.5);
  cairo_rectangle(cr, scene->boxX + 30, scene->boxY, 30, 60);
  cairo_fill(cr);
  return FALSE;
}

// Xvfb on a display it picks itself (-displayfd), made the program's display.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) ::setenv("DISPLAY", (":" + number).c_str(), 1);
    started_ = !number.empty();
  }
  ~PrivateDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

class PageLayerCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new PrivateDisplay; }
  static void TearDownTestSuite() { delete display_; }

  void SetUp() override {
    ASSERT_TRUE(display_->started()) << "Xvfb did not start";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, 240);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    GtkWidget* overlay = gtk_overlay_new();
    video_ = gtk_drawing_area_new();
    g_signal_connect(video_, "draw", G_CALLBACK(drawVideo), &scene_);
    gtk_container_add(GTK_CONTAINER(overlay), video_);
    page_ = gtk_drawing_area_new();  // a window of its own, like the web view
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), page_);
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    cache_ = std::make_unique<PageLayerCache>(page_, [this] { return gtk_widget_get_visible(video_); });
    g_signal_connect_after(page_, "draw", G_CALLBACK(drawPage), &scene_);
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    cache_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  // The colour on screen at (x, y) of the window, once the main loop has painted.
  std::uint32_t pixel(int x, int y) {
    GdkWindow* window = gtk_widget_get_window(window_);
    gdk_display_sync(gdk_window_get_display(window));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
    if (shot == nullptr) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_read_pixels(shot);
    const std::uint32_t rgb = (p[0] << 16) | (p[1] << 8) | p[2];
    g_object_unref(shot);
    return rgb;
  }

  // Runs the main loop until the screen shows `rgb` at (x, y), each channel within rounding.
  bool shows(int x, int y, std::uint32_t rgb) {
    const auto near = [](std::uint32_t a, std::uint32_t b) {
      for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
      }
      return true;
    };
    return ixo::test::waitUntil([&] {
      while (gtk_events_pending()) gtk_main_iteration();
      return near(pixel(x, y), rgb);
    }, std::chrono::seconds(5));
  }

  // Runs the main loop until the page has not drawn for a while: the window has its final size.
  void settle() {
    int seen = -1;
    auto since = std::chrono::steady_clock::now();
    ixo::test::waitUntil([&] {
      while (gtk_events_pending()) gtk_main_iteration();
      if (scene_.pageDraws != seen) {
        seen = scene_.pageDraws;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300);
    }, std::chrono::seconds(5));
  }

  static PrivateDisplay* display_;
  Scene scene_;
  GtkWidget* window_ = nullptr;
  GtkWidget* video_ = nullptr;
  GtkWidget* page_ = nullptr;
  std::unique_ptr<PageLayerCache> cache_;
};

PrivateDisplay* PageLayerCacheTest::display_ = nullptr;

TEST_F(PageLayerCacheTest, ShowsPageOverVideoAndRedrawsThePageOnlyWhenItChanged) {
  ASSERT_TRUE(shows(50, 50, 0xFF0000)) << "the page's opaque part";
  settle();
  if (const char* scale = std::getenv("GDK_SCALE")) {  // the HiDPI run
    ASSERT_EQ(gtk_widget_get_scale_factor(page_), std::atoi(scale));
  }
  EXPECT_TRUE(shows(200, 200, 0x0000FF)) << "the video where the page is transparent";
  EXPECT_TRUE(shows(85, 50, 0x800080)) << "half-transparent page over the video, blended once";

  // A new video picture: the screen follows, the page is composed from the cache.
  const int pageDraws = scene_.pageDraws;
  const auto cacheDraws = cache_->widgetDraws();
  scene_.video = 0x00FF00;
  gtk_widget_queue_draw(video_);
  EXPECT_TRUE(shows(200, 200, 0x00FF00));
  EXPECT_TRUE(shows(85, 50, 0x808000)) << "the page's half-transparent part over the new picture";
  EXPECT_TRUE(shows(50, 50, 0xFF0000));
  EXPECT_EQ(scene_.pageDraws, pageDraws) << "the page drew again for a video picture";
  EXPECT_EQ(cache_->widgetDraws(), cacheDraws);

  // Where the page covers what lies below: the box's tiles, not the transparent rest.
  const cairo_rectangle_int_t whole{0, 0, 320, 240};
  cairo_region_t* covered = cache_->coveredIn(whole);
  ASSERT_NE(covered, nullptr);
  EXPECT_TRUE(cairo_region_contains_point(covered, 50, 50));
  EXPECT_TRUE(cairo_region_contains_point(covered, 95, 95));
  EXPECT_FALSE(cairo_region_contains_point(covered, 200, 200));
  cairo_region_destroy(covered);

  // The page changes: until it has drawn, the cache cannot tell what it covers; then the box
  // shows in its new place, and nothing of it stays where it was.
  scene_.boxX = 150;
  scene_.boxY = 120;
  gtk_widget_queue_draw(page_);
  EXPECT_EQ(cache_->coveredIn(whole), nullptr);
  EXPECT_TRUE(shows(160, 130, 0xFF0000));
  EXPECT_TRUE(shows(50, 50, 0x00FF00)) << "the box's old place still shows it";
  EXPECT_GT(scene_.pageDraws, pageDraws);

  // A new size: drawn again whole at that size.
  gtk_window_resize(GTK_WINDOW(window_), 400, 300);
  EXPECT_TRUE(shows(380, 280, 0x00FF00));
  EXPECT_TRUE(shows(160, 130, 0xFF0000));

  // Nothing below: the page draws itself, straight into the window.
  gtk_widget_hide(video_);
  const auto cachedBefore = cache_->widgetDraws();
  const int drawsBefore = scene_.pageDraws;
  scene_.boxX = 20;
  scene_.boxY = 20;
  gtk_widget_queue_draw(page_);
  EXPECT_TRUE(shows(30, 30, 0xFF0000));
  EXPECT_GT(scene_.pageDraws, drawsBefore);
  EXPECT_EQ(cache_->widgetDraws(), cachedBefore);

  // The video again: the cache is made anew, with the page as it is now.
  scene_.video = 0x0000FF;
  gtk_widget_show(video_);
  EXPECT_TRUE(shows(300, 200, 0x0000FF));
  EXPECT_TRUE(shows(30, 30, 0xFF0000));
  EXPECT_TRUE(shows(160, 130, 0x0000FF)) << "the page's earlier box came back from the cache";
  EXPECT_GT(cache_->widgetDraws(), cachedBefore);
}

}  // namespace
