#include "shell/window_sizing.h"

#include <cstdint>

namespace ixo {
namespace {

// a x b / c rounded to the nearest integer, halves away from zero (MulDiv), for b, c > 0.
std::int32_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const std::int64_t product = a * b;
  return static_cast<std::int32_t>(product >= 0 ? (product + c / 2) / c : (product - c / 2) / c);
}

}  // namespace

Rect initialWindowRect(const Rect& workArea) {
  const std::int32_t areaW = workArea.width(), areaH = workArea.height();
  std::int32_t width = areaW * 8 / 10;
  std::int32_t height = width * 9 / 16;
  if (height > areaH * 85 / 100) {
    height = areaH * 85 / 100;
    width = height * 16 / 9;
  }
  const std::int32_t left = workArea.left + (areaW - width) / 2;
  const std::int32_t top = workArea.top + (areaH - height) / 2;
  return {left, top, left + width, top + height};
}

Size minimumWindowSize(int dpi) {
  if (dpi <= 0) dpi = 96;
  return {mulDiv(640, dpi, 96), mulDiv(400, dpi, 96)};
}

int initialShowCommand(int processShowCommand) { return processShowCommand == 2 ? 1 : processShowCommand; }

}  // namespace ixo
