/*
 * Takes a snapshot of the window's state and writes it as the JSON text of the geom event.
 * geomFromWindow joins the measurements its caller passes in with the flags and video width held
 * by the window logic; formatGeomEvent then writes the fields in a fixed order. Only numbers and
 * booleans are inserted, so no value needs JSON escaping.
 */
#include "web/geom_event.h"

#include <charconv>
#include <system_error>

#include "common/text.h"
#include "shell/window_logic.h"

namespace ixo {
namespace {

void appendNumber(std::string& out, long value) {
  // A 64-bit long takes at most 20 characters with its sign, so to_chars cannot run out of room;
  // it adds no terminator, hence the append by range.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}


void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

std::string formatGeomEvent(const GeomInfo& g) {
  // Locale-independent on purpose: "%.3f" under a French locale would write a comma.
  std::string out = "{\"ev\":\"geom\",\"payload\":{\"x\":";
  appendNumber(out, g.x);
  out += ",\"y\":";
  appendNumber(out, g.y);
  out += ",\"w\":";
  appendNumber(out, g.w);
  out += ",\"h\":";
  appendNumber(out, g.h);
  out += ",\"cw\":";
  appendNumber(out, g.cw);
  out += ",\"ch\":";
  appendNumber(out, g.ch);
  out += ",\"visible\":";
  appendBool(out, g.visible);
  out += ",\"vw\":";
  out += fixedDecimal(g.videoRectW, 3);
  out += ",\"full\":";
  appendBool(out, g.fullscreen);
  out += ",\"active\":";
  appendBool(out, g.videoActive);
  out += ",\"userWindowed\":";
  appendBool(out, g.userWindowed);
  out += "}}";
  return out;
}

GeomInfo geomFromWindow(const ShellWindowLogic& window, const Rect& videoSurface, int cw, int ch, bool visible) {
  GeomInfo g;
  g.x = videoSurface.left;
  g.y = videoSurface.top;
  g.w = videoSurface.width();
  g.h = videoSurface.height();
  g.cw = cw;
  g.ch = ch;
  g.visible = visible;
  g.videoRectW = window.videoRect().w;
  g.fullscreen = window.fullscreen();
  g.videoActive = window.videoActive();
  g.userWindowed = window.userWindowed();
  return g;
}

}  // namespace ixo
