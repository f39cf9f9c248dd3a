#include "platform/windows/webview2_runtime_win.h"

#include <objbase.h>

#include <algorithm>
#include <system_error>

#include "common/log.h"
#include "platform/windows/wide_text_win.h"

namespace ixo::winhost {
namespace {

namespace fs = std::filesystem;
using namespace webview2;

constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t kFixedPrefix[] = L"Microsoft.WebView2.FixedVersionRuntime.";

// The loader's entry point (WebView2Loader.dll).
using LoaderCreate = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                                              ICoreWebView2EnvironmentOptions* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using LoaderVersion = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPWSTR* version);
// The runtime's own entry point: a flag the loader always sets, the kind of runtime (0 installed
// Evergreen, 1 fixed version), the user-data folder, the options and the completion.
using ClientCreate = HRESULT(STDAPICALLTYPE*)(BOOL, int runtimeKind, LPCWSTR userDataFolder, IUnknown* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

bool isFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

// The file version of a library ("a.b.c.d"), empty when it has none.
std::string fileVersion(const fs::path& library) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(library.c_str(), &ignored);
  if (size == 0) return {};
  std::string info(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoW(library.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return {};
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

void addFixed(std::vector<WebViewRuntime>& found, const fs::path& folder, const std::string& way) {
  const fs::path library = folder / kClientLibrary;
  if (isFile(library)) found.push_back({WebViewRuntime::Kind::FixedVersion, library, fileVersion(library), way});
}

// Fixed-version runtimes beside the executable, the newest version first.
std::vector<fs::path> fixedFoldersBeside(const fs::path& exeDir) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(exeDir, ec)) {
    const std::wstring name = entry.path().filename().native();
    if (entry.is_directory(ec) && name.rfind(kFixedPrefix, 0) == 0) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_GREATER_THAN;
  });
  folders.insert(folders.begin(), exeDir / L"WebView2Runtime");
  return folders;
}

std::wstring registryText(HKEY root, REGSAM view, const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  DWORD bytes = sizeof value;
  if (RegGetValueW(root, kClientKey, name, RRF_RT_REG_SZ | view, nullptr, value, &bytes) != ERROR_SUCCESS) return {};
  return value;
}

// The Evergreen runtime of one registration: its version folder in its location. An
// uninstalled runtime leaves the version empty or 0.0.0.0.
void addEvergreen(std::vector<WebViewRuntime>& found, HKEY root, REGSAM view, const std::string& way) {
  const std::wstring version = registryText(root, view, L"pv");
  const std::wstring location = registryText(root, view, L"location");
  if (version.empty() || version == L"0.0.0.0" || location.empty()) return;
  const fs::path library = fs::path(location) / version / kClientLibrary;
  if (isFile(library)) found.push_back({WebViewRuntime::Kind::Evergreen, library, narrow(version), way});
}

std::string versionText(const WebViewRuntime& runtime) {
  return runtime.version.empty() ? std::string("inconnue") : runtime.version;
}

// Through WebView2Loader.dll; false when it does not load or lacks the entry point.
bool createThroughLoader(WebViewRuntime& runtime, LPCWSTR userData, ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, HRESULT& result) {
  const HMODULE loader = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) return false;
  const auto create = reinterpret_cast<LoaderCreate>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return false;
  if (const auto version = reinterpret_cast<LoaderVersion>(
          reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")))) {
    LPWSTR text = nullptr;
    const HRESULT hr = version(nullptr, &text);
    runtime.version = takeString(hr, text);
  }
  logMessage("WebView2 : %s, version %s", runtime.way.c_str(), versionText(runtime).c_str());
  result = create(nullptr, userData, options, handler);
  return true;
}

// Through the runtime's client library; false when it does not load or lacks the entry point.
bool createThroughClient(const WebViewRuntime& runtime, LPCWSTR userData, ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, HRESULT& result) {
  const HMODULE client = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!client) {
    logMessage("WebView2 : %s inutilisable (%lu)", narrow(runtime.library.native()).c_str(), GetLastError());
    return false;
  }
  const auto create = reinterpret_cast<ClientCreate>(
      reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) {
    logMessage("WebView2 : %s sans point d'entree", narrow(runtime.library.native()).c_str());
    return false;
  }
  logMessage("WebView2 : %s, version %s (%s)", runtime.way.c_str(), versionText(runtime).c_str(),
             narrow(runtime.library.native()).c_str());
  const int kind = runtime.kind == WebViewRuntime::Kind::FixedVersion ? 1 : 0;
  result = create(TRUE, kind, userData, options, handler);
  return true;
}

}  // namespace

std::vector<WebViewRuntime> findWebViewRuntimes(const fs::path& exeDir) {
  std::vector<WebViewRuntime> found;
  const fs::path loader = exeDir / L"WebView2Loader.dll";
  if (isFile(loader)) found.push_back({WebViewRuntime::Kind::Loader, loader, {}, "chargeur a cote de l'executable"});
  if (const std::wstring folder = variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); !folder.empty())
    addFixed(found, folder, "version fixe de WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  for (const fs::path& folder : fixedFoldersBeside(exeDir))
    addFixed(found, folder, "version fixe a cote de l'executable");
  addEvergreen(found, HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY, "runtime installe pour l'ordinateur");
  addEvergreen(found, HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6464KEY, "runtime installe pour l'ordinateur");
  addEvergreen(found, HKEY_CURRENT_USER, 0, "runtime installe pour l'utilisateur");
  return found;
}

HRESULT createWebViewEnvironment(const fs::path& exeDir, const fs::path& userDataFolder,
                                 ICoreWebView2EnvironmentOptions* options,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  for (WebViewRuntime& runtime : findWebViewRuntimes(exeDir)) {
    HRESULT result = E_FAIL;
    const bool called = runtime.kind == WebViewRuntime::Kind::Loader
                            ? createThroughLoader(runtime, userDataFolder.c_str(), options, handler, result)
                            : createThroughClient(runtime, userDataFolder.c_str(), options, handler, result);
    if (called) return result;
  }
  logMessage("WebView2 : aucun runtime trouve");
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace ixo::winhost
