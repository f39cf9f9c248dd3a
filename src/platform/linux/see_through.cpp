#include "platform/linux/see_through.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ixo::gtkhost {

bool leavesSeeThrough(cairo_t* cr, double x, double y, double width, double height) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  // User units to the buffer's pixels: the context's transformation, then the surface's own
  // scale (HiDPI) and offset.
  double left = x, top = y, right = x + width, bottom = y + height;
  cairo_user_to_device(cr, &left, &top);
  cairo_user_to_device(cr, &right, &bottom);
  double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  const int columns = cairo_image_surface_get_width(target), rows = cairo_image_surface_get_height(target);
  const auto pixel = [](double value, double scale, double offset) {
    return static_cast<long>(std::lround(value * scale + offset));
  };
  const long x0 = pixel(std::min(left, right), scaleX, offsetX), x1 = pixel(std::max(left, right), scaleX, offsetX);
  const long y0 = pixel(std::min(top, bottom), scaleY, offsetY), y1 = pixel(std::max(top, bottom), scaleY, offsetY);
  // A buffer holding only part of the rectangle (a paint into a surface of the repainted area
  // alone) tells nothing of the rest.
  if (x0 < 0 || y0 < 0 || x1 > columns || y1 > rows) return false;

  cairo_surface_flush(target);
  const unsigned char* data = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  if (data == nullptr) return false;
  for (long row = y0; row < y1; ++row) {
    const unsigned char* line = data + row * stride + x0 * 4;
    std::uint32_t seen = 0;  // the pixels of a row OR-ed together: one test per row
    for (long column = x0; column < x1; ++column, line += 4) {
      std::uint32_t value;
      std::memcpy(&value, line, 4);
      seen |= value;
    }
    if ((seen >> 24) != 0) return false;  // premultiplied: alpha 0 means nothing at all
  }
  return true;
}

}  // namespace ixo::gtkhost
