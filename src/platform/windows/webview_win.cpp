#include "platform/windows/webview_win.h"

#include <shellapi.h>

#include <memory>

#include "common/log.h"
#include "platform/windows/com_objects_win.h"

namespace ixo::winhost {
namespace {

using namespace webview2;

// Microsoft's download page of the WebView2 runtime.
constexpr wchar_t kRuntimeDownloadUrl[] = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr wchar_t kCaption[] = L"IXO TV";
constexpr wchar_t kRuntimeMissingText[] =
    L"IXO TV a besoin du composant Microsoft Edge WebView2, absent de cet ordinateur.\n\n"
    L"Ouvrir la page de telechargement de Microsoft ?";

// The references the shell keeps; released when the process ends.
struct WebViewState {
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
};
WebViewState gState;

template <typename T>
void keep(T*& slot, T* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// The loader beside the executable, else wherever the system finds it.
HMODULE loadWebViewLoader() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring beside(path, n);
  beside.erase(beside.find_last_of(L'\\') + 1);
  beside += L"WebView2Loader.dll";
  if (HMODULE m = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return m;
  return LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void onEnvironmentFailed(const WebViewStart& start, HRESULT hr) {
  logMessage("WebView2 indisponible (0x%08lx)", static_cast<unsigned long>(hr));
  const int choice = MessageBoxW(start.mainWindow, kRuntimeMissingText, kCaption, MB_ICONWARNING | MB_YESNO);
  if (choice == IDYES) ShellExecuteW(nullptr, L"open", kRuntimeDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
  if (start.closeWindow) start.closeWindow();
}

HRESULT onController(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || !controller) {
    logMessage("controleur WebView2 : 0x%08lx", static_cast<unsigned long>(hr));
    return S_OK;
  }
  keep(gState.controller, controller);
  logMessage("controleur WebView2 pret");
  return S_OK;
}

HRESULT onEnvironment(const WebViewStart& start, HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || !environment) {
    onEnvironmentFailed(start, hr);
    return S_OK;
  }
  keep(gState.environment, environment);
  auto* handler = new ControllerCompleted(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                          [](HRESULT result, ICoreWebView2Controller* controller) {
                                            return onController(result, controller);
                                          });
  const HRESULT created = environment->CreateCoreWebView2Controller(start.mainWindow, handler);
  if (FAILED(created)) logMessage("controleur WebView2 : 0x%08lx", static_cast<unsigned long>(created));
  handler->Release();
  return S_OK;
}

}  // namespace

std::wstring browserArguments(const std::wstring& cdpPort) {
  std::wstring args =
      L"--autoplay-policy=no-user-gesture-required --disable-features=msSmartScreenProtection,msWebOOUI,msPdfOOUI";
  if (!cdpPort.empty()) args += L" --remote-debugging-port=" + cdpPort;
  return args;
}

void createWebView(const WebViewStart& start) {
  HMODULE loader = loadWebViewLoader();
  auto create = loader ? reinterpret_cast<CreateEnvironmentWithOptions>(
                             reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))
                       : nullptr;
  if (!create) {
    // What the environment-completed handler receives when no runtime can be found.
    onEnvironmentFailed(start, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return;
  }
  auto* options = new EnvOptions(browserArguments(start.cdpPort), L"fr-FR");
  auto* handler = new EnvironmentCompleted(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                           [start](HRESULT hr, ICoreWebView2Environment* environment) {
                                             return onEnvironment(start, hr, environment);
                                           });
  const HRESULT hr = create(nullptr, start.userDataFolder.c_str(), options, handler);
  if (FAILED(hr)) logMessage("CreateCoreWebView2EnvironmentWithOptions : 0x%08lx", static_cast<unsigned long>(hr));
  options->Release();
  handler->Release();
}

}  // namespace ixo::winhost
