// The WebView host: the WebView2 runtime found at run time (webview2_runtime_win.h), the
// environment with the shell's options, the controller, then the page: settings, page script,
// the request filter of the application origin, the event handlers (bridge, page policies), the
// cache check of a new UI build and the start page. When no runtime is found, or the runtime
// reports itself missing, the shell says so: a log line, the message box that offers
// Microsoft's download page, then closing.
#pragma once
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/shell_constants.h"
#include "platform/windows/com_win.h"
#include "platform/windows/webview2_api.h"

namespace ixo {
class BridgeTarget;
class WebRelay;
}  // namespace ixo

namespace ixo::winhost {

class MainWindow;
class WebResources;

inline constexpr const char* kOriginPrefix = "https://app.ixotv.invalid/";  // "https://" + kAppHost + "/"

struct WebViewStart {
  MainWindow* window = nullptr;
  std::filesystem::path exeDir;          // where WebView2Loader.dll or a fixed-version runtime may lie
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

// The WebView host of the main window, owned by the entry point like the Linux WebHost: it
// holds the WebView2 references from create() until it is destroyed after the message loop.
// UI thread only; the parts named in start outlive it.
class WebViewHost {
 public:
  explicit WebViewHost(WebViewStart start);
  ~WebViewHost();  // takes the page off the window and releases the WebView2 references
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Called once, after the window is shown. The page is made later, when WebView2 calls back.
  // A failed creation of the environment or the controller is tried once more with a new
  // environment (the runtime may have been updated and its old version removed), except for
  // the invalid-state error (another environment holds the profile folder with other options),
  // which a new attempt cannot mend.
  void create();
  // Posts an event to the page at once; false while there is no page.
  bool postToPage(const std::string& json);

 private:
  class Page;
  void startEnvironment();
  bool retryAfter(HRESULT hr);
  void onEnvironmentFailed(HRESULT hr);
  HRESULT onEnvironment(HRESULT hr, webview2::ICoreWebView2Environment* environment);
  HRESULT onController(HRESULT hr, webview2::ICoreWebView2Controller* controller);
  void openStart();
  bool navigateToStart();

  WebViewStart start_;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> webView_;
  std::unique_ptr<WebResources> resources_;
  std::unique_ptr<Page> page_;
  bool retried_ = false;
};

}  // namespace ixo::winhost
