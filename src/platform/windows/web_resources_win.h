// The answers to the page's requests for the application origin (WebResourceRequested): UI
// files at once, page-relay requests through a deferral completed on the UI thread when the
// relay's worker has finished (a task of the window's UiQueue). Bodies travel in MemStream objects.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "platform/windows/com_win.h"
#include "platform/windows/webview2_api.h"

namespace ixo {
class WebRelay;
}

namespace ixo::winhost {

struct WebResourceSetup {
  std::string originPrefix;            // "https://<application host>/"
  std::filesystem::path webDir;
  WebRelay* relay = nullptr;           // none: relay requests answer 503
  // Runs a task on the UI thread (MainWindow::postToUiThread); false once the window is gone.
  std::function<bool(std::function<void()>)> postToUiThread;
};

class WebResources {
 public:
  // Keeps a reference to the environment, which makes the responses.
  WebResources(webview2::ICoreWebView2Environment* environment, WebResourceSetup setup);
  ~WebResources();
  WebResources(const WebResources&) = delete;
  WebResources& operator=(const WebResources&) = delete;

  // The WebResourceRequested handler's work; UI thread.
  void onRequest(webview2::ICoreWebView2WebResourceRequestedEventArgs* arguments);

 private:
  void serveFile(webview2::ICoreWebView2WebResourceRequestedEventArgs* arguments, const std::string& path);
  void relay(webview2::ICoreWebView2WebResourceRequestedEventArgs* arguments,
             webview2::ICoreWebView2WebResourceRequest* request, const std::string& uri);

  ComPtr<webview2::ICoreWebView2Environment> environment_;
  WebResourceSetup setup_;
};

// Sets one answer on the arguments: the body in a MemStream, the headers as given. False when
// the environment could not make the response (nothing is set then).
bool respond(webview2::ICoreWebView2Environment* environment,
             webview2::ICoreWebView2WebResourceRequestedEventArgs* arguments, int status, const std::string& reason,
             const std::string& headers, std::string body, HRESULT* failure = nullptr);

}  // namespace ixo::winhost
