// Whether a window's paint leaves a rectangle see-through, read from the painted buffer in its
// pixels, whatever the context's translation, the buffer's scale and its offset.
#include <gtest/gtest.h>

#include <cairo.h>

#include "platform/linux/see_through.h"

using namespace ixo::gtkhost;

namespace {

struct Case {
  const char* name;
  double scale, offset;          // the buffer's device scale and offset (pixels)
  double translate;              // the context's translation (units)
  double markX, markY, alpha;    // a 1x1-unit mark, in units; alpha 0: none
  bool seeThrough;               // of the rectangle 10,10 20x20 (units)
};

TEST(SeeThrough, OnlyFullyTransparentPixelsInTheRectangleCount) {
  const Case cases[] = {
      {"nothing painted", 1, 0, 0, 0, 0, 0, true},
      {"an opaque mark inside", 1, 0, 0, 15, 15, 1, false},
      {"a faint mark inside (alpha 1/255)", 1, 0, 0, 15, 15, 1.0 / 255, false},
      {"a mark just left of it", 1, 0, 0, 9, 15, 1, true},
      {"a mark just past its right edge", 1, 0, 0, 30, 15, 1, true},
      {"a mark in its last row", 1, 0, 0, 15, 29, 1, false},
      {"a mark just below it", 1, 0, 0, 15, 30, 1, true},
      {"scale 2: a mark inside", 2, 0, 0, 29, 29, 1, false},
      {"scale 2: a mark just past it", 2, 0, 0, 30, 30, 1, true},
      {"offset 7 px and translation 3: a mark inside", 1, 7, 3, 12, 12, 1, false},
      {"offset 7 px and translation 3: a mark outside", 1, 7, 3, 8, 12, 1, true},
      {"scale 2, offset 10 px: a mark in its first row", 2, 10, 0, 12, 10, 1, false},
      {"offset -15 px: the buffer holds only part of it", 1, -15, 0, 0, 0, 0, false},
      {"scale 5: the buffer holds only part of it", 5, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
    cairo_surface_set_device_scale(buffer, c.scale, c.scale);
    cairo_surface_set_device_offset(buffer, c.offset, c.offset);
    cairo_t* cr = cairo_create(buffer);
    cairo_translate(cr, c.translate, c.translate);
    if (c.alpha > 0) {
      cairo_save(cr);
      cairo_identity_matrix(cr);  // the mark in the buffer's units, wherever the context points
      cairo_rectangle(cr, c.markX, c.markY, 1, 1);
      cairo_set_source_rgba(cr, 1, 1, 1, c.alpha);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    // The rectangle as the context sees it: 10,10 in buffer units, less the translation.
    EXPECT_EQ(leavesSeeThrough(cr, 10 - c.translate, 10 - c.translate, 20, 20), c.seeThrough) << c.name;
    cairo_destroy(cr);
    cairo_surface_destroy(buffer);
  }
}

TEST(SeeThrough, ABufferThatCannotBeReadCountsAsDrawnOver) {
  cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
  cairo_t* cr = cairo_create(opaque);
  EXPECT_FALSE(leavesSeeThrough(cr, 0, 0, 40, 40));
  cairo_destroy(cr);
  cairo_surface_destroy(opaque);

  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cr = cairo_create(recording);
  EXPECT_FALSE(leavesSeeThrough(cr, 0, 0, 40, 40));
  cairo_destroy(cr);
  cairo_surface_destroy(recording);
}

}  // namespace
