// The bridge's view of the Linux shell: the component commands are the shared ComponentBridge's;
// the window commands go to the main window and the page. UI thread only.
#pragma once
#include <utility>

#include "web/component_bridge.h"

namespace ixo::gtkhost {

class MainWindow;
class WebHost;

class ShellBridge final : public ComponentBridge {
 public:
  ShellBridge(BridgeComponents components, MainWindow* window)
      : ComponentBridge(std::move(components)), window_(window) {}
  // The page is made after the bridge it is given.
  void attachPage(WebHost* web) { web_ = web; }

  void setVideoActive(bool on) override;
  void applyVideoRect(double x, double y, double w, double h) override;
  void toggleFullscreenByUser() override;
  void requestClose() override;
  void sendGeom() override;

 private:
  MainWindow* const window_;
  WebHost* web_ = nullptr;
};

}  // namespace ixo::gtkhost
