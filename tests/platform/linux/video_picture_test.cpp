// The video surface's painting: the window's background around the video area, the latest
// frame letter-boxed inside it, and nothing of an earlier video once a new one starts.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>

#include "platform/linux/video_picture.h"
#include "player/frame_buffer.h"

using namespace ixo;
using namespace ixo::gtkhost;

namespace {

// One frame of a single colour (or another one on its left half), published as libVLC's video
// callbacks do.
void publishFrame(FrameBuffer& frames, unsigned width, unsigned height, std::uint32_t bgrx,
                  std::uint32_t leftBgrx = 0) {
  const unsigned stride = frames.configure(width, height);
  void* picture = frames.acquire();
  std::uint8_t* pixels = frames.pixels(picture);
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned column = 0; column < width; ++column) {
      const bool left = leftBgrx != 0 && column < width / 2;
      std::memcpy(pixels + row * stride + column * 4, left ? &leftBgrx : &bgrx, 4);
    }
  }
  frames.release(picture);
  frames.publish(picture);
}

class Canvas {
 public:
  Canvas() : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100)), cr_(cairo_create(surface_)) {}
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  void paint(VideoPicture& picture, const Rect& rect, const FrameBuffer& frames) {
    picture.paint(cr_, 200, 100, rect, frames);
    cairo_surface_flush(surface_);
  }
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
};

constexpr std::uint32_t kBackground = 0x121528;  // red 18, green 21, blue 40
constexpr std::uint32_t kGreen = 0x00FF00;

}  // namespace

TEST(VideoPicture, FrameLetterBoxedInTheVideoAreaOnTheBackground) {
  FrameBuffer frames;
  VideoPicture picture;
  Canvas canvas;
  canvas.paint(picture, {100, 0, 200, 100}, frames);  // no frame yet: black area
  EXPECT_EQ(canvas.at(10, 50), kBackground);
  EXPECT_EQ(canvas.at(150, 50), 0x000000u);

  publishFrame(frames, 40, 20, kGreen);  // 2:1 in a 1:1 area: bars above and below
  canvas.paint(picture, {100, 0, 200, 100}, frames);
  EXPECT_EQ(canvas.at(10, 50), kBackground);
  EXPECT_EQ(canvas.at(150, 50), kGreen);
  EXPECT_EQ(canvas.at(150, 5), 0x000000u);
  EXPECT_EQ(canvas.at(150, 95), 0x000000u);
}

TEST(VideoPicture, ANewVideoNeverShowsTheLastFrameOfThePreviousOne) {
  FrameBuffer frames;
  VideoPicture picture;
  Canvas canvas;
  publishFrame(frames, 40, 20, kGreen);
  canvas.paint(picture, {0, 0, 200, 100}, frames);
  ASSERT_EQ(canvas.at(100, 50), kGreen);

  frames.configure(64, 36);  // the next video's output starts; its first frame is not there yet
  canvas.paint(picture, {0, 0, 200, 100}, frames);
  EXPECT_EQ(canvas.at(100, 50), 0x000000u);

  publishFrame(frames, 40, 20, kGreen);
  frames.clear();  // the video output ended
  canvas.paint(picture, {0, 0, 200, 100}, frames);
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
    VideoPicture picture;
    Canvas canvas;
    frames.setSampleAspect(c.sarNum, c.sarDen);
    frames.setCropAspect(c.cropWidth, c.cropHeight);
    publishFrame(frames, c.width, c.height, kGreen);
    canvas.paint(picture, {0, 0, 200, 100}, frames);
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
  VideoPicture picture;
  Canvas canvas;
  frames.setCropAspect(1, 1);
  publishFrame(frames, 40, 30, kGreen, /*left half*/ 0xFF0000);  // red on the left
  canvas.paint(picture, {0, 0, 200, 100}, frames);  // 30x30 of the middle, at x 50..150
  EXPECT_EQ(canvas.at(45, 50), 0x000000u);
  EXPECT_EQ(canvas.at(60, 50), 0xFF0000u);
  EXPECT_EQ(canvas.at(95, 50), 0xFF0000u);
  EXPECT_EQ(canvas.at(105, 50), kGreen);
  EXPECT_EQ(canvas.at(140, 50), kGreen);
  EXPECT_EQ(canvas.at(155, 50), 0x000000u);
}

TEST(VideoPicture, TheRatioFollowsTheStream) {
  FrameBuffer frames;
  VideoPicture picture;
  Canvas canvas;
  publishFrame(frames, 40, 30, kGreen);
  canvas.paint(picture, {0, 0, 200, 100}, frames);
  EXPECT_NEAR(greenBox(canvas).width, 133, 2);
  frames.setSampleAspect(2, 1);  // learnt after the first frame: the same frame is repainted wider
  canvas.paint(picture, {0, 0, 200, 100}, frames);
  EXPECT_NEAR(greenBox(canvas).width, 200, 2);
  EXPECT_NEAR(greenBox(canvas).height, 75, 2);
}
