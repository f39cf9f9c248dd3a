// Finds the WebView2 runtime and creates its environment. WebView2Loader.dll beside the
// executable stays the first choice. Without it, the runtime is looked for the way the loader
// looks for it (webview2_discovery.h: its overrides, fixed-version runtimes, the channels
// registered with EdgeUpdate), and the environment is created through the runtime's own client
// library (EBWebView\x64\EmbeddedBrowserWebView.dll, entry CreateWebViewEnvironmentWithOptionsInternal).
#pragma once
#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/windows/webview2_api.h"
#include "platform/windows/webview2_discovery.h"

namespace ixo::winhost {

// Every runtime found on this system, in the order they are tried, with the overrides read.
std::vector<RuntimeCandidate> findWebViewRuntimes(const std::filesystem::path& exeDir,
                                                  LoaderOverrides* overridesRead = nullptr);

// The environment variable that gives a new WebView2 its background colour before the page sets
// its own: 0, transparent, so that nothing white flashes over the video window at start. Set for
// this process (and the browser processes it starts) only.
void setTransparentStartBackground();

// Creates the environment with the first runtime that loads, and logs which way was taken and
// the runtime version. Without the loader, the overrides apply: the user-data folder and the
// additional browser arguments (appended to the options'). HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when no runtime is found (the handler is then not called); otherwise the create call's own result.
HRESULT createWebViewEnvironment(const std::filesystem::path& exeDir, const std::filesystem::path& userDataFolder,
                                 webview2::ICoreWebView2EnvironmentOptions* options,
                                 webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace ixo::winhost
