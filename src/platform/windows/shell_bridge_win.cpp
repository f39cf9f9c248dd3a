/*
 * Passes the page's window commands on to the main window and, for sendGeom(), measures the video
 * window and formats its place as an event for the page.
 */
#include "platform/windows/shell_bridge_win.h"

#include <windows.h>

#include "platform/windows/main_window_win.h"
#include "web/geom_event.h"

namespace ixo::winhost {

void ShellBridge::setVideoActive(bool on) { window_.setVideoActive(on); }
void ShellBridge::applyVideoRect(double x, double y, double w, double h) { window_.applyVideoRect(x, y, w, h); }
void ShellBridge::toggleFullscreenByUser() { window_.toggleFullscreenByUser(); }
// The main window only posts a close message, so this returns before closing begins.
void ShellBridge::requestClose() { window_.requestClose(); }

// The video window's rectangle in the main window's client coordinates.
void ShellBridge::sendGeom() {
  const HWND main = window_.hwnd();
  const HWND video = window_.videoHwnd();
  RECT client{}, surface{};
  GetClientRect(main, &client);
  GetWindowRect(video, &surface);
  // Screen coordinates become client coordinates, the system in which the client size read above
  // is expressed.
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&surface), 2);
  const Rect r{surface.left, surface.top, surface.right, surface.bottom};
  postToPageNow_(formatGeomEvent(
      geomFromWindow(window_.logic(), r, client.right, client.bottom, IsWindowVisible(video) != FALSE)));
}

}  // namespace ixo::winhost
