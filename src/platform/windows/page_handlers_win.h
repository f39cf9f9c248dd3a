// The page's event handlers: requests of the application origin, bridge messages (only from
// the application origin), and the page policies (navigation, new windows, the fullscreen
// element, the shell's keys, browser downloads).
#pragma once
#include <string>

#include "platform/windows/webview2_api.h"

namespace ixo {
class BridgeTarget;
}

namespace ixo::winhost {

class MainWindow;
class WebResources;

struct PageHandlers {
  std::string originPrefix;
  WebResources* resources = nullptr;
  BridgeTarget* bridge = nullptr;
  MainWindow* window = nullptr;
};

// Registers, in this order: WebResourceRequested, WebMessageReceived, NavigationStarting,
// NewWindowRequested, ContainsFullScreenElementChanged, the controller's AcceleratorKeyPressed
// and, when the runtime offers it, DownloadStarting. The handlers stay for the WebView's life.
void registerPageHandlers(webview2::ICoreWebView2* webView, webview2::ICoreWebView2Controller* controller,
                          const PageHandlers& handlers);

// Hands an https, http or mailto address to the system; any other address is ignored.
void openExternal(const std::string& address);

}  // namespace ixo::winhost
