#include "web/geom_event.h"

#include <gtest/gtest.h>

#include "shell/window_logic.h"

namespace ixo {
namespace {

TEST(GeomEvent, HasTheExactTextThePageParses) {
  GeomInfo g;
  g.x = 10;
  g.y = -4;
  g.w = 640;
  g.h = 360;
  g.cw = 1280;
  g.ch = 720;
  g.visible = true;
  g.videoRectW = 0.5;
  g.fullscreen = false;
  g.videoActive = true;
  g.userWindowed = true;
  EXPECT_EQ(formatGeomEvent(g),
            "{\"ev\":\"geom\",\"payload\":{\"x\":10,\"y\":-4,\"w\":640,\"h\":360,\"cw\":1280,\"ch\":720,"
            "\"visible\":true,\"vw\":0.500,\"full\":false,\"active\":true,\"userWindowed\":true}}");

  EXPECT_EQ(formatGeomEvent({}),
            "{\"ev\":\"geom\",\"payload\":{\"x\":0,\"y\":0,\"w\":0,\"h\":0,\"cw\":0,\"ch\":0,"
            "\"visible\":false,\"vw\":0.000,\"full\":false,\"active\":false,\"userWindowed\":false}}");
}

TEST(GeomEvent, JoinsTheHostGeometryWithTheWindowFlags) {
  ShellWindowLogic window;
  window.applyVideoRect(0.25, 0.25, 0.5, 0.5);
  window.setVideoActive(true);
  const Rect surface = window.videoSurfaceRect(1280, 720);
  EXPECT_EQ(formatGeomEvent(geomFromWindow(window, surface, 1280, 720, true)),
            "{\"ev\":\"geom\",\"payload\":{\"x\":320,\"y\":180,\"w\":640,\"h\":360,\"cw\":1280,\"ch\":720,"
            "\"visible\":true,\"vw\":0.500,\"full\":false,\"active\":true,\"userWindowed\":false}}");
}

TEST(GeomEvent, RoundsTheVideoWidthToThreeDecimals) {
  for (const auto& [w, text] : std::vector<std::pair<double, std::string>>{
           {1.001, "1.001"}, {0.33333, "0.333"}, {0.6666, "0.667"}, {0.0004, "0.000"}}) {
    GeomInfo g;
    g.videoRectW = w;
    EXPECT_NE(formatGeomEvent(g).find("\"vw\":" + text + ","), std::string::npos) << w;
  }
}

}  // namespace
}  // namespace ixo
