// The services as both hosts set them up around their main window: the bridge's window
// commands on that window, the ShellHost filled from it (its queue, the poster that delivers
// page events through the queue, the close), the services started and the window's hooks set.
// The host gives only what it alone has (HostParts). Destroying it stops the services.
//
// Window is the host's main window: ui(), deliverEvent(json) on the UI thread, requestClose(),
// setHooks(WindowHooks*), and the window commands of WindowBridge. UI thread only.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/shell_services.h"
#include "app/window_bridge.h"

namespace ixo {

struct HostParts {
  VideoOutput video;                           // where the player draws
  std::shared_ptr<DownloadNotifier> notifier;  // the notice of a finished download
  std::filesystem::path exeDir;                // the installation folder
  std::filesystem::path dataDir;               // the per-user data folder
  // Posts to the page at once (UI thread), dropping the event while there is no page.
  std::function<void(const std::string&)> postToPageNow;
};

template <class Window>
class HostedServices {
 public:
  HostedServices(Window& window, HostParts parts)
      : bridge_(window, std::move(parts.postToPageNow)), services_(hostFrom(window, parts)) {
    services_.start();
    window.setHooks(&services_);
  }

  ShellServices& services() { return services_; }

 private:
  ShellHost hostFrom(Window& window, HostParts& parts) {
    ShellHost host;
    host.ui = window.ui();
    host.poster = host.ui.poster([&window](const std::string& json) { window.deliverEvent(json); });
    host.video = std::move(parts.video);
    host.notifier = std::move(parts.notifier);
    host.closeWindow = [&window] { window.requestClose(); };
    host.window = &bridge_;
    host.exeDir = std::move(parts.exeDir);
    host.dataDir = std::move(parts.dataDir);
    return host;
  }

  WindowBridge<Window> bridge_;
  ShellServices services_;
};

}  // namespace ixo
