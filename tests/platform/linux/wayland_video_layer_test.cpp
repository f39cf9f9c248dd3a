// The video's own Wayland surface, as a client of a real compositor (a headless weston of the
// test's own): pictures are committed one per compositor frame, from no more than three
// shared-memory buffers whatever the number of pictures or a change of size, and the compositor's
// answers are counted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/video_surface.h"
#include "platform/linux/wayland_video_layer.h"
#include "platform/linux/window_style.h"
#include "published_frame.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using namespace ixo;
using namespace ixo::gtkhost;
using namespace ixo::test;

namespace {

// A headless weston (CPU renderer) on a socket in a runtime folder of the test's own, made the
// program's Wayland display; --debug lets its screenshooter read the composed screen.
class PrivateCompositor {
 public:
  PrivateCompositor() {
    ::chmod(runtime_.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    ::setenv("GDK_BACKEND", "wayland", 1);
    // The output's scale (TEST_OUTPUT_SCALE=2: a HiDPI screen; GTK follows it on Wayland).
    const char* scale = std::getenv("TEST_OUTPUT_SCALE");
    const std::string scaleOption = std::string("--scale=") + (scale != nullptr ? scale : "1");
    const char* argv[] = {"weston", "--backend=headless-backend.so", "--use-pixman", "--width=640", "--height=480",
                          scaleOption.c_str(), "--socket=wayland-test", "--idle-time=0", "--debug", nullptr};
    if (::posix_spawnp(&pid_, "weston", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~PrivateCompositor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const {
    return pid_ > 0 && waitUntil([&] { return std::filesystem::exists(runtime_.path() / "wayland-test"); },
                                 std::chrono::seconds(30));
  }

 private:
  TempDir runtime_;
  pid_t pid_ = -1;
};

// The layer's buffers as the process maps them.
int mappedVideoBuffers() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) count += line.find("memfd:ixotv-video") != std::string::npos;
  return count;
}

void runMainLoopBriefly() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop until `widget` is on screen (or 20 s went by).
bool waitMapped(GtkWidget* widget) {
  return waitUntil([&] {
    runMainLoopBriefly();
    return gtk_widget_get_mapped(widget) != FALSE;
  }, std::chrono::seconds(20));
}

// A picture of one colour made for an area of width x height, as the scaler hands it over (its
// fourth byte 255).
struct Picture {
  std::vector<std::uint8_t> pixels;
  VideoPicture::View view;
  Picture(int width, int height, std::uint64_t serial, std::uint32_t bgrx) : pixels(std::size_t(width) * height * 4) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &bgrx, 4);
    view.pixels = pixels.data();
    view.stride = width * 4;
    view.fit = {0, 0, width, height, 0, 0, width, height};
    view.serial = serial;
    view.areaWidth = width;
    view.areaHeight = height;
  }
};

// The composed screen, as weston's screenshooter saves it (into its working folder).
GdkPixbuf* screenshot(const std::filesystem::path& folder) {
  const std::string command = "cd '" + folder.string() + "' && weston-screenshooter >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return nullptr;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".png") continue;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(entry.path().c_str(), nullptr);
    std::filesystem::remove(entry.path());
    return image;
  }
  return nullptr;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom: past the last pixel
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Where the screenshot shows pixels of (about) the colour r, g, b.
Box boxOf(GdkPixbuf* image, int r, int g, int b) {
  Box box;
  const int channels = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    }
  }
  return box;
}

class WaylandVideoLayerTest : public ::testing::Test {
 protected:
  // One compositor for the program: GTK opens its display once.
  static void SetUpTestSuite() { compositor_ = new PrivateCompositor(); }
  static void TearDownTestSuite() {
    delete compositor_;
    compositor_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(compositor_->ready()) << "weston did not start";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no Wayland display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    applyWindowStyle(GTK_WINDOW(window_));  // as the shell's window: one that can leave a hole
    area_ = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window_), area_);
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, 240);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(waitMapped(area_));
    layer_ = WaylandVideoLayer::create(area_, nullptr, [this] { ++canShow_; });
    ASSERT_NE(layer_, nullptr) << "weston offers subsurfaces and shared memory";
  }
  void TearDown() override {
    layer_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    runMainLoopBriefly();
  }

  // Shows `count` pictures of width x height, each as soon as the layer takes it.
  void showPictures(int count, int width, int height, std::uint64_t firstSerial) {
    layer_->place(area_, 0, 0, width, height, 1);
    for (int i = 0; i < count; ++i) {
      Picture picture(width, height, firstSerial + i, i % 2 ? 0xFFFF0000u : 0xFF0000FFu);
      ASSERT_TRUE(waitUntil([&] {
        runMainLoopBriefly();
        return layer_->show(picture.view);
      }, std::chrono::seconds(10))) << "picture " << i << " never taken";
      EXPECT_LE(mappedVideoBuffers(), 3);
    }
  }

  // Once the layer has told how the compositor keeps buffers: its own thread takes `picture`
  // (a newer one each time) for the whole area, at the compositor's pace; `shown` counts them.
  void presentWithoutEnd(Picture& picture, std::atomic<int>& shown) {
    ASSERT_TRUE(waitUntil([&] {
      runMainLoopBriefly();  // the decision comes on the UI thread
      return layer_->compositorKeepsBuffers().has_value();
    }, std::chrono::seconds(10)));
    layer_->place(area_, 0, 0, 320, 240, 1);
    layer_->present({[&picture](int width, int height) {  // on the layer's thread
                       EXPECT_EQ(width, 320);
                       EXPECT_EQ(height, 240);
                       ++picture.view.serial;
                       return picture.view;
                     },
                     [&shown](const VideoPicture::View&) { ++shown; }});
  }

  static inline PrivateCompositor* compositor_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  std::unique_ptr<WaylandVideoLayer> layer_;
  std::atomic<int> canShow_{0};  // told on the layer's thread
};

TEST_F(WaylandVideoLayerTest, PicturesFollowTheCompositorsFramesFromThreeBuffersAtMost) {
  showPictures(40, 320, 240, 1);
  // One commit per compositor frame: a picture offered right after one was taken waits for
  // that one's answer (no compositor answers within microseconds), then the layer says it can
  // take one.
  Picture accepted(320, 240, 99, 0xFFFF00FFu), waiting(320, 240, 100, 0xFF00FF00u);
  ASSERT_TRUE(waitUntil([&] {
    runMainLoopBriefly();
    return layer_->show(accepted.view);
  }, std::chrono::seconds(10)));
  canShow_ = 0;
  EXPECT_FALSE(layer_->show(waiting.view));
  ASSERT_TRUE(waitUntil([&] {
    runMainLoopBriefly();
    return canShow_ > 0;
  }, std::chrono::seconds(10)));
  EXPECT_TRUE(layer_->show(waiting.view));

  // weston composes from the client's buffer: it keeps each one until the next picture.
  EXPECT_EQ(layer_->compositorKeepsBuffers(), std::optional<bool>(true));

  // A new size: buffers of the old one go once the compositor gives them back.
  showPictures(10, 200, 100, 200);
  EXPECT_LE(mappedVideoBuffers(), 3);

  // Every picture committed is answered: presented, or discarded for a newer one.
  WaylandVideoLayer::Presented answered;
  EXPECT_TRUE(waitUntil([&] {
    runMainLoopBriefly();
    const WaylandVideoLayer::Presented taken = layer_->takePresented();
    answered.presented += taken.presented;
    answered.of += taken.of;
    return answered.of >= 52;
  }, std::chrono::seconds(10)));
  EXPECT_EQ(answered.of, 52u);
  EXPECT_GE(answered.presented, 40u) << "one picture per compositor frame: nearly all presented";
}

// The layer's own thread takes the pictures and commits them at the compositor's pace, with the
// UI thread busy all along (here: never back to its main loop); clear() stops it.
TEST_F(WaylandVideoLayerTest, LayersThreadPresentsWhileTheUiThreadIsBusy) {
  Picture picture(320, 240, 0, 0xFF0000FFu);
  std::atomic<int> shown{0};
  presentWithoutEnd(picture, shown);
  EXPECT_TRUE(waitUntil([&] { return shown >= 30; }, std::chrono::seconds(10))) << shown;
  layer_->clear();
  const int stopped = shown;
  layer_->wake();
  Picture other(320, 240, 1000, 0xFF00FF00u);
  EXPECT_TRUE(waitUntil([&] { return layer_->show(other.view); }, std::chrono::seconds(10)));
  EXPECT_EQ(shown, stopped) << "no picture taken from the source after clear()";
}

// The video's widget stays hidden until the first picture: the layer is made under its window
// before that, so that the compositor has answered by the time pictures come.
TEST_F(WaylandVideoLayerTest, IsMadeForAWidgetNotShownYet) {
  layer_.reset();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* hidden = gtk_drawing_area_new();
  gtk_widget_set_no_show_all(hidden, TRUE);
  gtk_container_add(GTK_CONTAINER(box), hidden);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  ASSERT_TRUE(waitMapped(window));
  ASSERT_FALSE(gtk_widget_get_realized(hidden));
  bool decided = false;
  auto layer = WaylandVideoLayer::create(hidden, [&] { decided = true; });
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(waitUntil([&] {
    runMainLoopBriefly();
    return decided;
  }, std::chrono::seconds(10)));
  EXPECT_EQ(layer->compositorKeepsBuffers(), std::optional<bool>(true));
  layer.reset();
  gtk_widget_destroy(window);
  runMainLoopBriefly();
}

// A minimised window gets no frame from the compositor: nothing is committed, on the layer or
// by the window. (weston brings a minimised window back only on a user's action, which a
// headless weston without a seat cannot take: the way back is measured on KWin by the benchmark.)
TEST_F(WaylandVideoLayerTest, NothingIsCommittedWhileTheWindowIsMinimised) {
  Picture picture(320, 240, 0, 0xFF0000FFu);
  std::atomic<int> shown{0};
  presentWithoutEnd(picture, shown);
  int windowPaints = 0;
  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer paints) -> gboolean {
    ++*static_cast<int*>(paints);
    return FALSE;
  }), &windowPaints);
  const auto runFor = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      gtk_widget_queue_draw(area_);  // as a page that changes all the time
      runMainLoopBriefly();
      g_usleep(5000);
    }
  };
  // While shown, both go on (however busy the machine: up to 10 s for a few frames).
  waitUntil([&] {
    runFor(std::chrono::milliseconds(50));
    return shown > 10 && windowPaints > 10;
  }, std::chrono::seconds(10));
  ASSERT_GT(shown, 10);
  ASSERT_GT(windowPaints, 10);

  gtk_window_iconify(GTK_WINDOW(window_));
  runFor(std::chrono::milliseconds(500));  // the last frames answered
  const int shownBefore = shown, paintsBefore = windowPaints;
  runFor(std::chrono::seconds(2));
  EXPECT_EQ(shown - shownBefore, 0) << "pictures committed while minimised";
  EXPECT_EQ(windowPaints - paintsBefore, 0) << "window paints while minimised";
  layer_->clear();
}

// The picture shows exactly in the hole the window leaves for it, wherever the window's own
// decorations put its client area in the window's surface.
TEST_F(WaylandVideoLayerTest, PictureShowsInTheWindowsHole) {
  static constexpr int kX = 40, kY = 30, kWidth = 200, kHeight = 120;
  setWindowBackgroundPainted(window_, false);
  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, kX, kY, kWidth, kHeight);
    cairo_fill(cr);
    return TRUE;
  }), nullptr);
  gtk_widget_queue_draw(area_);
  const int scale = gtk_widget_get_scale_factor(area_);
  if (const char* outputScale = std::getenv("TEST_OUTPUT_SCALE")) {
    EXPECT_EQ(scale, std::atoi(outputScale));
  }
  layer_->place(area_, kX, kY, kWidth, kHeight, scale);
  Picture red(kWidth * scale, kHeight * scale, 1, 0xFFFF0000u);
  ASSERT_TRUE(waitUntil([&] {
    runMainLoopBriefly();
    return layer_->show(red.view);
  }, std::chrono::seconds(10)));

  TempDir shots;
  Box area, picture;
  ASSERT_TRUE(waitUntil([&] {
    runMainLoopBriefly();
    GdkPixbuf* image = screenshot(shots.path());
    if (image == nullptr) return false;
    area = boxOf(image, 0, 255, 0);
    picture = boxOf(image, 255, 0, 0);
    g_object_unref(image);
    return picture.right > 0 && area.right > 0;
  }, std::chrono::seconds(20))) << "no red picture on screen";
  EXPECT_EQ(picture.left - area.left, kX * scale);
  EXPECT_EQ(picture.top - area.top, kY * scale);
  EXPECT_EQ(picture.width(), kWidth * scale);
  EXPECT_EQ(picture.height(), kHeight * scale);
}

// The shell's video surface under a page, as in the shell's window: whatever the page draws over
// the video shows over the picture, from the paint that draws it on (the layer goes over the
// window only while the window's paint leaves the video's place transparent, and back under it
// with the paint that draws something there).
TEST_F(WaylandVideoLayerTest, WhatThePageDrawsOverTheVideoShowsOverThePicture) {
  layer_.reset();  // the surface makes a layer of its own
  gtk_widget_hide(window_);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  applyWindowStyle(GTK_WINDOW(window));
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  VideoSurface video;
  gtk_container_add(GTK_CONTAINER(overlay), video.widget());
  GtkWidget* page = gtk_drawing_area_new();  // draws a green mark over the video, or nothing
  bool mark = false;
  g_signal_connect(page, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer drawn) -> gboolean {
    if (*static_cast<bool*>(drawn)) {
      cairo_set_source_rgb(cr, 0, 1, 0);
      cairo_rectangle(cr, 100, 80, 60, 40);
      cairo_fill(cr);
    }
    return FALSE;
  }), &mark);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), page);
  gtk_widget_show_all(window);
  ASSERT_TRUE(waitMapped(page));
  video.place({0, 0, 320, 240});
  video.setShown(true);
  publishFrame(video.frames(), 64, 48, 0xFF0000);

  TempDir shots;
  const auto screenShows = [&](bool wantMark) {
    return waitUntil([&] {
      runMainLoopBriefly();
      GdkPixbuf* image = screenshot(shots.path());
      if (image == nullptr) return false;
      const Box red = boxOf(image, 255, 0, 0), green = boxOf(image, 0, 255, 0);
      g_object_unref(image);
      const int scale = gtk_widget_get_scale_factor(page);
      return red.width() >= 300 * scale &&
             (wantMark ? green.width() == 60 * scale && green.height() == 40 * scale : green.right < 0);
    }, std::chrono::seconds(20));
  };
  ASSERT_TRUE(screenShows(false)) << "no picture on screen";
  for (int round = 0; round < 2; ++round) {
    mark = true;
    gtk_widget_queue_draw(page);
    EXPECT_TRUE(screenShows(true)) << "the page's mark is not over the picture (round " << round << ")";
    mark = false;
    gtk_widget_queue_draw(page);
    EXPECT_TRUE(screenShows(false)) << "the page's mark stayed (round " << round << ")";
  }
  video.setShown(false);
  gtk_widget_destroy(window);
  runMainLoopBriefly();
}

// Taken off the screen and shown again, with the window repainted in between (its hole comes
// and goes with the video): the compositor answers the pictures again.
TEST_F(WaylandVideoLayerTest, ClearedLayerTakesPicturesAgain) {
  showPictures(3, 320, 240, 1);
  layer_->clear();
  for (int round = 0; round < 3; ++round) {
    bool drawn = false;
    const gulong handler = g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer done) -> gboolean {
      *static_cast<bool*>(done) = true;
      return FALSE;
    }), &drawn);
    gtk_widget_queue_draw(area_);  // the window's surface commits
    ASSERT_TRUE(waitUntil([&] {
      runMainLoopBriefly();
      return drawn;
    }, std::chrono::seconds(10)));
    g_signal_handler_disconnect(area_, handler);
    showPictures(3, 320, 240, 10 + 10 * round);
    layer_->clear();
  }
  layer_.reset();
  runMainLoopBriefly();
  EXPECT_EQ(mappedVideoBuffers(), 0) << "the buffers go with the layer";
}

}  // namespace
