// Plain geometry types shared by the window logic and the hosts (no OS types).
#pragma once
#include <cstdint>

namespace ixo {

struct Point {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Edges, as the window-placement record stores them (right and bottom exclusive).
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  std::int32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The video area in fractions of the client area; w == 0 means the whole client area.
struct VideoRect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const VideoRect&, const VideoRect&) = default;
};

}  // namespace ixo
