#include "platform/windows/webview_win.h"

#include <shellapi.h>

#include "common/log.h"

namespace ixo::winhost {
namespace {

// Microsoft's download page of the WebView2 runtime.
constexpr wchar_t kRuntimeDownloadUrl[] = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr wchar_t kCaption[] = L"IXO TV";
constexpr wchar_t kRuntimeMissingText[] =
    L"IXO TV a besoin du composant Microsoft Edge WebView2, absent de cet ordinateur.\n\n"
    L"Ouvrir la page de telechargement de Microsoft ?";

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

}  // namespace

void createWebView(const WebViewStart& start) {
  HMODULE loader = loadWebViewLoader();
  FARPROC create = loader ? GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions") : nullptr;
  if (!create) {
    // What the environment-completed handler receives when no runtime can be found.
    onEnvironmentFailed(start, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return;
  }
  // The WebView2 host on the runtime's interfaces is not part of this build.
  logMessage("WebView2 : hote non integre a cette version, fenetre vide");
}

void onEnvironmentFailed(const WebViewStart& start, HRESULT hr) {
  logMessage("WebView2 indisponible (0x%08lx)", static_cast<unsigned long>(hr));
  const int choice = MessageBoxW(start.mainWindow, kRuntimeMissingText, kCaption, MB_ICONWARNING | MB_YESNO);
  if (choice == IDYES) ShellExecuteW(nullptr, L"open", kRuntimeDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
  if (start.closeWindow) start.closeWindow();
}

}  // namespace ixo::winhost
