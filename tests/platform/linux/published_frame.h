// A frame of one colour published into a frame buffer as libVLC's video callbacks do, for the
// tests of what the host shows of it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "player/frame_buffer.h"

namespace ixo::test {

// BT.601 studio-range YUV of 0xRRGGBB, as a decoder hands out a picture of that colour.
struct Yuv {
  std::uint8_t y, u, v;
};
inline Yuv toYuv(std::uint32_t rgb) {
  const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  const auto byte = [](double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); };
  return {byte(16 + 65.481 * r + 128.553 * g + 24.966 * b), byte(128 - 37.797 * r - 74.203 * g + 112.0 * b),
          byte(128 + 112.0 * r - 93.786 * g - 18.214 * b)};
}

// One I420 frame of a single colour (or another one on its left half), published as libVLC's
// video callbacks do.
inline void publishFrame(FrameBuffer& frames, unsigned width, unsigned height, std::uint32_t rgb,
                         std::uint32_t leftRgb = 0) {
  const FrameLayout layout = frames.configure(PixelFormat::I420, width, height);
  void* picture = frames.acquire();
  std::uint8_t* planes[3];
  frames.planes(picture, planes);
  const Yuv colour = toYuv(rgb), left = toYuv(leftRgb);
  for (unsigned row = 0; row < height; ++row) {
    for (unsigned column = 0; column < width; ++column) {
      const bool onLeft = leftRgb != 0 && column < width / 2;
      planes[0][row * layout.pitches[0] + column] = onLeft ? left.y : colour.y;
      planes[1][row / 2 * layout.pitches[1] + column / 2] = onLeft ? left.u : colour.u;
      planes[2][row / 2 * layout.pitches[2] + column / 2] = onLeft ? left.v : colour.v;
    }
  }
  frames.release(picture);
  frames.publish(picture);
}

}  // namespace ixo::test
