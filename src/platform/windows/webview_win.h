// The WebView host's start: the WebView2 loader found at run time, the environment with the
// shell's options, then the controller. Without the loader (no WebView2 runtime beside the
// shell) or when the environment cannot be created, the shell reports the runtime missing: a
// log line, the message box that offers Microsoft's download page, then closing.
#pragma once
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

namespace ixo::winhost {

struct WebViewStart {
  HWND mainWindow = nullptr;
  std::filesystem::path userDataFolder;  // DataDir\WebView2
  std::wstring cdpPort;                  // IXO_CDP_PORT, empty when unset
  std::function<void()> closeWindow;     // posts the close message to the main window
};

// The browser arguments: autoplay without a gesture, three features off, and the remote
// debugging port when one is asked for.
std::wstring browserArguments(const std::wstring& cdpPort);

// Step 20 of the start. Called once on the UI thread, after the window is shown.
void createWebView(const WebViewStart& start);

}  // namespace ixo::winhost
