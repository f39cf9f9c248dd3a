// The WebView host: the WebView2 loader found at run time, the environment with the shell's
// options, the controller, then the page: settings, page script, the request filter of the
// application origin, the event handlers (bridge, page policies), the cache check of a new UI
// build and the start page. Without the loader (no WebView2 runtime beside the shell) or when
// the environment cannot be created, the shell reports the runtime missing: a log line, the
// message box that offers Microsoft's download page, then closing.
#pragma once
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/shell_constants.h"

namespace ixo {
class BridgeTarget;
class WebRelay;
}  // namespace ixo

namespace ixo::winhost {

class MainWindow;

inline constexpr const char* kOriginPrefix = "https://app.ixotv.invalid/";  // "https://" + kAppHost + "/"

struct WebViewStart {
  MainWindow* window = nullptr;
  std::filesystem::path dataDir;         // WebView2's user data goes to DataDir\WebView2
  std::filesystem::path webDir;          // the UI files and the installed build-id.txt
  std::wstring cdpPort;                  // IXO_CDP_PORT, empty when unset
  bool debugMode = false;                // IXO_DEBUG: developer tools, context menus, browser keys
  bool updaterAvailable = false;         // "__MAJ__" of the page script
  BridgeTarget* bridge = nullptr;        // the page's commands
  WebRelay* relay = nullptr;             // the page relay ("/__proxy")
};

// The browser arguments: autoplay without a gesture, three features off, and the remote
// debugging port when one is asked for.
std::wstring browserArguments(const std::wstring& cdpPort);

// Called once on the UI thread, after the window is shown. The parts named in start outlive
// the message loop.
void createWebView(const WebViewStart& start);

// Posts an event to the page at once (UI thread); false while there is no page.
bool postToPage(const std::string& json);

// Releases the WebView2 references (after the message loop).
void releaseWebView();

}  // namespace ixo::winhost
