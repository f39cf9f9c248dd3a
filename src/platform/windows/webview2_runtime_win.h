// Finds the WebView2 runtime and creates its environment. WebView2Loader.dll beside the
// executable stays the first choice. Without it, the runtime is looked for the way the loader
// looks for it, and the environment is created through the runtime's own client library
// (EBWebView\x64\EmbeddedBrowserWebView.dll, entry CreateWebViewEnvironmentWithOptionsInternal):
//   1. the folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (a fixed-version runtime);
//   2. a fixed-version runtime beside the executable: WebView2Runtime\ or
//      Microsoft.WebView2.FixedVersionRuntime.<version>.x64\ (the newest first);
//   3. the Evergreen runtime registered by EdgeUpdate under its client key, per machine (32-bit
//      then 64-bit registry view) and then per user: its version (pv) in its location.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/webview2_api.h"

namespace ixo::winhost {

struct WebViewRuntime {
  enum class Kind { Loader, FixedVersion, Evergreen };
  Kind kind = Kind::Loader;
  std::filesystem::path library;  // WebView2Loader.dll or EmbeddedBrowserWebView.dll
  std::string version;            // empty when unknown
  std::string way;                // for the log: where it was found
};

// Every runtime found, in the order they are tried.
std::vector<WebViewRuntime> findWebViewRuntimes(const std::filesystem::path& exeDir);

// Creates the environment with the first runtime that loads, and logs which way was taken and
// the runtime version. HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no runtime is found (the
// handler is then not called); otherwise the create call's own result.
HRESULT createWebViewEnvironment(const std::filesystem::path& exeDir, const std::filesystem::path& userDataFolder,
                                 webview2::ICoreWebView2EnvironmentOptions* options,
                                 webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace ixo::winhost
