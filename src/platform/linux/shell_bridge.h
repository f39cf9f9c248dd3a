// The bridge's window commands on the Linux shell (the component commands are the shared
// ComponentBridge's): they go to the main window, and "geom" is answered to the page at once.
// UI thread only.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "app/component_bridge.h"

namespace ixo::gtkhost {

class MainWindow;

class ShellBridge final : public BridgeWindow {
 public:
  // postToPageNow posts to the page at once (UI thread), for "geom"; it drops the event while
  // there is no page.
  ShellBridge(MainWindow& window, std::function<void(const std::string&)> postToPageNow)
      : window_(window), postToPageNow_(std::move(postToPageNow)) {}

  void setVideoActive(bool on) override;
  void applyVideoRect(double x, double y, double w, double h) override;
  void toggleFullscreenByUser() override;
  void requestClose() override;
  void sendGeom() override;

 private:
  MainWindow& window_;
  std::function<void(const std::string&)> postToPageNow_;
};

}  // namespace ixo::gtkhost
