// The bridge's view of the Windows shell: the components' commands (ComponentBridge) and the
// main window's. UI thread only.
#pragma once
#include <functional>
#include <string>

#include "web/component_bridge.h"

namespace ixo::winhost {

class MainWindow;

class ShellBridge final : public ComponentBridge {
 public:
  // postJsonNow posts to the page at once (UI thread), for "geom".
  ShellBridge(BridgeComponents components, MainWindow* window,
              std::function<void(const std::string&)> postJsonNow)
      : ComponentBridge(std::move(components)), window_(window), postJsonNow_(std::move(postJsonNow)) {}

  void setVideoActive(bool on) override;
  void applyVideoRect(double x, double y, double w, double h) override;
  void toggleFullscreenByUser() override;
  void requestClose() override;
  void sendGeom() override;

 private:
  MainWindow* window_;
  std::function<void(const std::string&)> postJsonNow_;
};

}  // namespace ixo::winhost
