// The video surface's painting: the window's background around the video area, the latest
// frame letter-boxed inside it, and nothing of an earlier video once a new one starts.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>

#include "platform/linux/video_picture.h"
#include "player/frame_buffer.h"

using namespace ixo;
using namespace ixo::gtkhost;

namespace {

// One frame of a single colour, published as libVLC's video callbacks do.
void publishFrame(FrameBuffer& frames, unsigned width, unsigned height, std::uint32_t bgrx) {
  const unsigned stride = frames.configure(width, height);
  void* picture = frames.acquire();
  std::uint8_t* pixels = frames.pixels(picture);
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned column = 0; column < width; ++column) {
      std::memcpy(pixels + row * stride + column * 4, &bgrx, 4);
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
