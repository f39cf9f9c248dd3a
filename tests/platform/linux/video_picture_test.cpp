// The video surface's painting: the window's background around the video area, the latest
// frame letter-boxed inside it, and nothing of an earlier video once a new one starts.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/video_picture.h"
#include "published_frame.h"
#include "player/frame_buffer.h"

using namespace ixo;
using namespace ixo::gtkhost;
using namespace ixo::test;

namespace {

class Canvas {
 public:
  explicit Canvas(int width = 200, int height = 100)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr_(cairo_create(surface_)),
        width_(width), height_(height) {}
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // Paints, lets the scaler catch up with the frame and the size, and paints what it made.
  void paint(VideoPicture& picture, const Rect& rect) {
    paintNow(picture, rect);
    ASSERT_TRUE(picture.waitIdle(std::chrono::seconds(5)));
    paintNow(picture, rect);
  }
  // One paint, with whatever picture the scaler has handed over so far.
  void paintNow(VideoPicture& picture, const Rect& rect) {
    picture.paint(cr_, width_, height_, rect);
    cairo_surface_flush(surface_);
  }
  const std::uint8_t* data() const { return cairo_image_surface_get_data(surface_); }
  int stride() const { return cairo_image_surface_get_stride(surface_); }
  // 0xRRGGBB at (x, y).
  std::uint32_t at(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    std::uint32_t pixel;
    std::memcpy(&pixel, data + y * cairo_image_surface_get_stride(surface_) + x * 4, 4);
    return pixel & 0xFFFFFF;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
  int width_, height_;
};

// Colours go through YUV and back: each channel within a few steps.
bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 6) return false;
  }
  return true;
}

constexpr std::uint32_t kBackground = 0x121528;  // red 18, green 21, blue 40
constexpr std::uint32_t kGreen = 0x00FF00;

}  // namespace

TEST(VideoPicture, FrameLetterBoxedInTheVideoAreaOnTheBackground) {
  FrameBuffer frames;
  VideoPicture picture(frames, nullptr);
  Canvas canvas;
  canvas.paint(picture, {100, 0, 200, 100});  // no frame yet: black area
  EXPECT_EQ(canvas.at(10, 50), kBackground);
  EXPECT_EQ(canvas.at(150, 50), 0x000000u);

  publishFrame(frames, 40, 20, kGreen);  // 2:1 in a 1:1 area: bars above and below
  canvas.paint(picture, {100, 0, 200, 100});
  EXPECT_EQ(canvas.at(10, 50), kBackground);
  EXPECT_PRED2(near, canvas.at(150, 50), kGreen);
  EXPECT_EQ(canvas.at(150, 5), 0x000000u);
  EXPECT_EQ(canvas.at(150, 95), 0x000000u);
}

TEST(VideoPicture, ANewVideoNeverShowsTheLastFrameOfThePreviousOne) {
  FrameBuffer frames;
  VideoPicture picture(frames, nullptr);
  Canvas canvas;
  publishFrame(frames, 40, 20, kGreen);
  canvas.paint(picture, {0, 0, 200, 100});
  ASSERT_PRED2(near, canvas.at(100, 50), kGreen);

  frames.configure(PixelFormat::I420, 64, 36);  // the next video's output starts; its first frame is not there yet
  canvas.paint(picture, {0, 0, 200, 100});
  EXPECT_EQ(canvas.at(100, 50), 0x000000u);

  publishFrame(frames, 40, 20, kGreen);
  frames.clear();  // the video output ended
  canvas.paint(picture, {0, 0, 200, 100});
  EXPECT_EQ(canvas.at(100, 50), 0x000000u);
}

namespace {

// The painted picture's box, measured through the centre of a 200x100 video area.
struct Box {
  int width = 0;
  int height = 0;
};
// Edge pixels are blended with the black around the picture by the bilinear filter.
bool mostlyGreen(std::uint32_t pixel) { return ((pixel >> 8) & 0xFF) >= 0x80; }
Box greenBox(const Canvas& canvas) {
  Box box;
  for (int x = 0; x < 200; ++x) box.width += mostlyGreen(canvas.at(x, 50)) ? 1 : 0;
  for (int y = 0; y < 100; ++y) box.height += mostlyGreen(canvas.at(100, y)) ? 1 : 0;
  return box;
}

}  // namespace

// The display aspect is the frame's width times its sample aspect ratio; the fill rule then
// keeps the centre of that picture with the crop's aspect, and nothing beyond it.
TEST(VideoPicture, DisplayAspectAndCrop) {
  struct Case {
    unsigned width, height, sarNum, sarDen, cropWidth, cropHeight;
    int boxWidth, boxHeight;  // in a 200x100 area
  };
  const Case cases[] = {
      {40, 30, 0, 0, 0, 0, 133, 100},    // unknown: square pixels, 4:3
      {40, 30, 1, 1, 0, 0, 133, 100},
      {40, 30, 2, 1, 0, 0, 200, 75},     // wide pixels: 8:3, bars above and below
      {45, 36, 64, 45, 0, 0, 178, 100},  // PAL 720x576 scaled down, 64:45: 16:9
      {40, 30, 1, 2, 0, 0, 67, 100},     // narrow pixels: 2:3
      {40, 30, 5, 0, 0, 0, 133, 100},    // a ratio with a zero term is unknown
      {40, 30, 0, 0, 2, 1, 200, 100},    // fill a 2:1 window: top and bottom cut off
      {40, 30, 0, 0, 1, 1, 100, 100},    // sides cut off
      {40, 30, 2, 1, 16, 9, 178, 100},   // the crop applies to the display aspect
      {40, 30, 0, 0, 4, 3, 133, 100},    // same aspect: nothing cut
      {40, 30, 0, 0, 7, 0, 133, 100},    // a crop with a zero term: the whole picture
  };
  for (const Case& c : cases) {
    FrameBuffer frames;
    VideoPicture picture(frames, nullptr);
    Canvas canvas;
    frames.setSampleAspect(c.sarNum, c.sarDen);
    frames.setCropAspect(c.cropWidth, c.cropHeight);
    publishFrame(frames, c.width, c.height, kGreen);
    canvas.paint(picture, {0, 0, 200, 100});
    const Box box = greenBox(canvas);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " sar " +
                             std::to_string(c.sarNum) + ":" + std::to_string(c.sarDen) + " crop " +
                             std::to_string(c.cropWidth) + ":" + std::to_string(c.cropHeight);
    EXPECT_NEAR(box.width, c.boxWidth, 2) << name;
    EXPECT_NEAR(box.height, c.boxHeight, 2) << name;
  }
}

TEST(VideoPicture, CropKeepsTheCentre) {
  FrameBuffer frames;
  VideoPicture picture(frames, nullptr);
  Canvas canvas;
  frames.setCropAspect(1, 1);
  publishFrame(frames, 40, 30, kGreen, /*left half*/ 0xFF0000);  // red on the left
  canvas.paint(picture, {0, 0, 200, 100});  // 30x30 of the middle, at x 50..150
  EXPECT_EQ(canvas.at(45, 50), 0x000000u);
  EXPECT_PRED2(near, canvas.at(55, 50), 0xFF0000u);
  EXPECT_PRED2(near, canvas.at(85, 50), 0xFF0000u);
  EXPECT_PRED2(near, canvas.at(115, 50), kGreen);
  EXPECT_PRED2(near, canvas.at(145, 50), kGreen);
  EXPECT_EQ(canvas.at(155, 50), 0x000000u);
}

TEST(VideoPicture, TheRatioFollowsTheStream) {
  FrameBuffer frames;
  VideoPicture picture(frames, nullptr);
  Canvas canvas;
  publishFrame(frames, 40, 30, kGreen);
  canvas.paint(picture, {0, 0, 200, 100});
  EXPECT_NEAR(greenBox(canvas).width, 133, 2);
  frames.setSampleAspect(2, 1);  // learnt after the first frame: the same frame is repainted wider
  canvas.paint(picture, {0, 0, 200, 100});
  EXPECT_NEAR(greenBox(canvas).width, 200, 2);
  EXPECT_NEAR(greenBox(canvas).height, 75, 2);
}

// A new size (preview frame to full screen, a window resize): until the scaler has made the
// picture for it, the picture at hand is stretched to the new box, never shown with another
// aspect; then the new one is painted 1:1. Each frame counts once as painted, and a frame the UI
// never painted counts as replaced, whether the scaler skipped it or made a picture of it that
// a newer one then took the place of.
TEST(VideoPicture, AResizeKeepsTheAspectAndCountsEachFrameOnce) {
  for (const bool scalerSawTheFirst : {false, true}) {
    SCOPED_TRACE(scalerSawTheFirst ? "scaler made a picture of the replaced frame" : "scaler may have skipped it");
    FrameBuffer frames;
    VideoPicture picture(frames, nullptr);
    Canvas canvas;
    publishFrame(frames, 40, 30, kGreen);
    canvas.paint(picture, {50, 25, 150, 75});  // 100x50 area: a 67x50 box
    EXPECT_NEAR(greenBox(canvas).width, 67, 2);
    EXPECT_NEAR(greenBox(canvas).height, 50, 2);
    canvas.paintNow(picture, {0, 0, 200, 100});  // the scaler has not been told of the new size yet
    EXPECT_NEAR(greenBox(canvas).width, 133, 2);
    EXPECT_NEAR(greenBox(canvas).height, 100, 2);
    canvas.paint(picture, {0, 0, 200, 100});
    EXPECT_NEAR(greenBox(canvas).width, 133, 2);
    // Two frames, and the UI paints once after both: only the second can be painted.
    publishFrame(frames, 40, 30, kGreen);
    if (scalerSawTheFirst) {
      ASSERT_TRUE(picture.waitIdle(std::chrono::seconds(5)));
    }
    publishFrame(frames, 40, 30, kGreen);
    ASSERT_TRUE(picture.waitIdle(std::chrono::seconds(5)));
    canvas.paintNow(picture, {0, 0, 200, 100});
    const PictureCounts counts = frames.takePictureCounts();
    EXPECT_EQ(counts.published, 3U);
    EXPECT_EQ(counts.painted, 2U);
    EXPECT_EQ(counts.replaced, 1U);
  }
}

namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PSNR over the R, G and B bytes of two B,G,R,X pictures of width x height.
double psnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width, int height) {
  double squares = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) {
      if (x % 4 == 3) continue;
      const double d = a[y * strideA + x] - b[y * strideB + x];
      squares += d * d;
    }
  }
  const double mse = squares / (3.0 * width * height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// Quality: a still frame of ffmpeg's test pattern, enlarged and reduced to fill the area, is
// painted close to ffmpeg's own filtered scaling of the same YUV frame (same colour matrix).
TEST(VideoPicture, PaintedFrameMatchesFfmpegScaling) {
  const auto dir = std::filesystem::temp_directory_path() / ("ixo-video-quality-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    int sourceWidth, sourceHeight, width, height;
    const char* matrix;  // what the painter takes for this size
    const char* filter;  // ffmpeg's: interpolation to enlarge, averaging to reduce
    double minimum;      // dB; filtered here / nearest neighbour, measured: 37.3/30.4, 33.6/27.6,
                         // 34.2/28.5, 31.0/27.8
  };
  // The 4K frame is scaled on two threads.
  for (const Case c : {Case{1280, 720, 1920, 1080, "bt709", "bilinear", 35}, Case{1920, 1080, 640, 360, "bt709", "area", 32},
                       Case{640, 360, 1600, 900, "bt601", "bilinear", 32},
                       Case{3840, 2160, 1920, 1080, "bt709", "area", 30}}) {
    const std::string size = std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight);
    const auto source = dir / "source.yuv", expected = dir / "expected.bgr0";
    const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" + size +
                             ":rate=1 -frames:v 1 -pix_fmt yuv420p -f rawvideo " + source.string();
    const std::string scale = "ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt yuv420p -s " +
                              size + " -i " + source.string() + " -vf scale=" + std::to_string(c.width) + ":" +
                              std::to_string(c.height) + ":flags=" + c.filter + ":in_color_matrix=" + c.matrix +
                              ",format=bgr0 -f rawvideo " + expected.string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(std::system(scale.c_str()), 0);
    const std::vector<std::uint8_t> yuv = readFile(source), reference = readFile(expected);
    const std::size_t lumaBytes = std::size_t(c.sourceWidth) * c.sourceHeight;
    ASSERT_EQ(yuv.size(), lumaBytes * 3 / 2);
    ASSERT_EQ(reference.size(), std::size_t(c.width) * c.height * 4);

    FrameBuffer frames;
    const FrameLayout layout = frames.configure(PixelFormat::I420, c.sourceWidth, c.sourceHeight);
    void* frame = frames.acquire();
    std::uint8_t* planes[3];
    frames.planes(frame, planes);
    const std::uint8_t* from[3] = {yuv.data(), yuv.data() + lumaBytes, yuv.data() + lumaBytes * 5 / 4};
    for (int plane = 0; plane < 3; ++plane) {
      const int rowBytes = plane == 0 ? c.sourceWidth : c.sourceWidth / 2;
      const int rows = plane == 0 ? c.sourceHeight : c.sourceHeight / 2;
      for (int row = 0; row < rows; ++row)
        std::memcpy(planes[plane] + std::size_t(row) * layout.pitches[plane], from[plane] + std::size_t(row) * rowBytes,
                    rowBytes);
    }
    frames.release(frame);
    frames.publish(frame);

    VideoPicture picture(frames, nullptr);
    Canvas canvas(c.width, c.height);
    canvas.paint(picture, {0, 0, c.width, c.height});
    const double quality = psnr(canvas.data(), canvas.stride(), reference.data(), c.width * 4, c.width, c.height);
    EXPECT_GE(quality, c.minimum) << size << " to " << c.width << "x" << c.height;
    std::printf("%s -> %dx%d: PSNR %.1f dB against ffmpeg\n", size.c_str(), c.width, c.height, quality);
  }
  std::filesystem::remove_all(dir);
}
