// The bridge's window commands on either host's main window (the component commands are the
// ComponentBridge's): they go to the window, and "geom" is answered to the page at once.
// Window is the host's main window: setVideoActive, applyVideoRect, toggleFullscreenByUser,
// requestClose and geom() (web/geom_event.h). UI thread only.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "app/component_bridge.h"
#include "web/geom_event.h"

namespace ixo {

template <class Window>
class WindowBridge final : public BridgeWindow {
 public:
  // postToPageNow posts to the page at once (UI thread), for "geom"; it drops the event while
  // there is no page.
  WindowBridge(Window& window, std::function<void(const std::string&)> postToPageNow)
      : window_(window), postToPageNow_(std::move(postToPageNow)) {}

  void setVideoActive(bool on) override { window_.setVideoActive(on); }
  void applyVideoRect(double x, double y, double w, double h) override { window_.applyVideoRect(x, y, w, h); }
  void toggleFullscreenByUser() override { window_.toggleFullscreenByUser(); }
  void requestClose() override { window_.requestClose(); }
  void sendGeom() override { postToPageNow_(formatGeomEvent(window_.geom())); }

 private:
  Window& window_;
  std::function<void(const std::string&)> postToPageNow_;
};

}  // namespace ixo
