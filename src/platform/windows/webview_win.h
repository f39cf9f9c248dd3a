// The WebView host's start: find the WebView2 loader at run time and create the environment.
// Without the loader (no WebView2 runtime installed with the shell) the shell reports the runtime
// missing: a log line, the message box that offers Microsoft's download page, then closing.
#pragma once
#include <windows.h>

#include <functional>

namespace ixo::winhost {

struct WebViewStart {
  HWND mainWindow = nullptr;
  std::function<void()> closeWindow;  // posts the close message to the main window
};

// Step 20 of the start. Called once on the UI thread, after the window is shown.
void createWebView(const WebViewStart& start);

// The environment could not be created (hr < 0): log, message box, close.
void onEnvironmentFailed(const WebViewStart& start, HRESULT hr);

}  // namespace ixo::winhost
