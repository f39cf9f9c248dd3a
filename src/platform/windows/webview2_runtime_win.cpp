/*
 * Answers the discovery rules' questions from the live registry, environment and file system, then
 * turns the ordered candidates into a running environment. createWebViewEnvironment sets the start
 * background, has findWebViewRuntimes read the overrides and list the candidates, and walks the
 * list, loading each library through createThroughLoader or createThroughClient. Their bool says
 * whether a create function was reached, while the HRESULT of that call travels separately. The
 * first runtime whose create function is called therefore ends the walk, even when the call fails.
 */
#include "platform/windows/webview2_runtime_win.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <system_error>

#include "common/log.h"
#include "os/executable_path.h"
#include "platform/windows/com_win.h"
#include "platform/windows/wide_text_win.h"

namespace ixo::winhost {
namespace {

namespace fs = std::filesystem;
using namespace webview2;

// The loader's entry point (WebView2Loader.dll).
using LoaderCreate = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                                              ICoreWebView2EnvironmentOptions* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using LoaderVersion = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPWSTR* version);
// The runtime's own entry point: a flag the loader always sets, the kind of runtime (0 installed
// Evergreen, 1 fixed version), the user-data folder, the options and the completion.
using ClientCreate = HRESULT(STDAPICALLTYPE*)(BOOL, int runtimeKind, LPCWSTR userDataFolder, IUnknown* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The registry, the environment and the file system as they are.
class SystemReader final : public RuntimeSearchSystem {
 public:
  std::optional<std::wstring> registryText(RegistryView view, const std::wstring& key,
                                           const std::wstring& name) const override {
    // Both machine views share one root; the WOW64 flag below picks the 32-bit or 64-bit side,
    // whatever the bitness of this process. The user view takes no such flag.
    const HKEY root = view == RegistryView::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_DWORD |
                        (view == RegistryView::Machine32   ? RRF_SUBKEY_WOW6432KEY
                         : view == RegistryView::Machine64 ? RRF_SUBKEY_WOW6464KEY
                                                           : 0);
    DWORD type = 0, bytes = 0;
    // With no buffer this call only reports the size in bytes. A missing key or value, or a type
    // other than text or DWORD, ends here as "nothing".
    if (RegGetValueW(root, key.c_str(), name.c_str(), flags, &type, nullptr, &bytes) != ERROR_SUCCESS) return {};
    // Bytes become characters, plus two spare ones: "1.2" with its terminator takes 8 bytes, so 4
    // + 2 = 6 characters. A DWORD's 4 bytes give 4 characters, enough for the copy below. If the
    // value outgrows this between the two calls, the second one fails and nothing is returned.
    std::wstring value(bytes / sizeof(wchar_t) + 2, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(root, key.c_str(), name.c_str(), flags, &type, value.data(), &bytes) != ERROR_SUCCESS) return {};
    // A policy stored as the number 1 comes back as L"1", the same as if it had been stored as
    // text.
    if (type == REG_DWORD) {
      DWORD number = 0;
      std::memcpy(&number, value.data(), sizeof number);
      return std::to_wstring(number);
    }
    // Drops the terminator and the spare characters, which would otherwise stay inside the string
    // and spoil comparisons and joined paths. An empty registry value is returned as an empty
    // string, not as nothing.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
  }
  std::optional<std::wstring> variable(const std::wstring& name) const override {
    // This size counts the terminator, while the second call's result does not: for the value "1"
    // they are 2 and 1.
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    // Zero covers a variable that is set but empty, which so counts as not set. A result of size
    // or more means that the variable grew between the two calls.
    if (n == 0 || n >= size) return {};
    value.resize(n);
    return value;
  }
  bool isFile(const std::wstring& path) const override {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_regular_file(path, ec);
  }
  std::vector<std::wstring> folderNames(const std::wstring& folder) const override {
    std::vector<std::wstring> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list. The iterator's order is unspecified, so
    // whoever needs the highest version first has to sort the names.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_directory(ec)) names.push_back(entry.path().filename().native());
    }
    return names;
  }
};

// The file version of a library ("a.b.c.d"), empty when it has none.
std::string fileVersion(const std::wstring& library) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(library.c_str(), &ignored);
  if (size == 0) return {};
  std::string info(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // fixed points into info, so it is valid only as long as that buffer. Each 32-bit half holds two
  // numbers: an MS part of 0x00780001 reads as "120.1".
  if (!GetFileVersionInfoW(library.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return {};
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::string versionText(const RuntimeCandidate& runtime) {
  // The version found during discovery wins; the library's file is opened only when discovery left
  // it empty. The result is used for the log alone.
  if (!runtime.version.empty()) return narrow(runtime.version);
  const std::string version = fileVersion(runtime.library);
  return version.empty() ? std::string("inconnue") : version;
}

// Through WebView2Loader.dll, which reads the overrides itself; false when it does not load or
// lacks the entry point.
bool createThroughLoader(const RuntimeCandidate& runtime, LPCWSTR userData, ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, HRESULT& result) {
  // The altered search path makes Windows look for the library's dependencies in the library's own
  // folder, which requires an absolute path here.
  const HMODULE loader = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) return false;
  const auto create = reinterpret_cast<LoaderCreate>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return false;
  std::string version = "inconnue";
  // This entry point is optional: without it, or when it fails, the log says "inconnue" and
  // creation goes on.
  if (const auto available = reinterpret_cast<LoaderVersion>(
          reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")))) {
    LPWSTR text = nullptr;
    const HRESULT hr = available(nullptr, &text);
    if (std::string found = takeString(hr, text); !found.empty()) version = found;
  }
  logMessage("WebView2 : %s, version %s", runtime.way.c_str(), version.c_str());
  // The null browser folder leaves the choice of runtime to the loader. Whatever it returns goes
  // into result, and true below stops the search.
  result = create(nullptr, userData, options, handler);
  return true;
}

// Through the runtime's client library; false when it does not load or lacks the entry point.
bool createThroughClient(const RuntimeCandidate& runtime, LPCWSTR userData, ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, HRESULT& result) {
  // Converted before the load, so that no other call runs between a failed LoadLibraryExW and the
  // GetLastError that reports it.
  const std::string path = narrow(runtime.library);
  const HMODULE client = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!client) {
    logMessage("WebView2 : %s inutilisable (%lu)", path.c_str(), GetLastError());
    return false;
  }
  const auto create = reinterpret_cast<ClientCreate>(
      reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) {
    logMessage("WebView2 : %s sans point d'entree", path.c_str());
    return false;
  }
  logMessage("WebView2 : %s, version %s (%s)", runtime.way.c_str(), versionText(runtime).c_str(), path.c_str());
  // Loader candidates never reach this function, so whatever is not a fixed version is an
  // installed runtime, kind 0.
  const int kind = runtime.kind == RuntimeCandidate::Kind::FixedVersion ? 1 : 0;
  result = create(TRUE, kind, userData, options, handler);
  return true;
}

// Appends the overriding browser arguments to the options' own.
void appendArguments(ICoreWebView2EnvironmentOptions* options, const std::wstring& extra) {
  if (extra.empty()) return;
  LPWSTR current = nullptr;
  const HRESULT hr = options->get_AdditionalBrowserArguments(&current);
  // The text is copied before its COM memory is freed; CoTaskMemFree accepts null, so a failed
  // read needs no branch. With "--a" already set and "--b" as extra, the options end up with "--a
  // --b"; with nothing set, there is no leading space.
  std::wstring arguments = SUCCEEDED(hr) && current ? current : L"";
  CoTaskMemFree(current);
  arguments += (arguments.empty() ? L"" : L" ") + extra;
  options->put_AdditionalBrowserArguments(arguments.c_str());
}

}  // namespace

std::vector<RuntimeCandidate> findWebViewRuntimes(const fs::path& exeDir, LoaderOverrides* overridesRead) {
  const SystemReader system;
  const LoaderOverrides overrides =
      readLoaderOverrides(system, exeDir.native(), os::executablePath().filename().native());
  // Filled in before the search, so the caller gets the overrides even when no runtime is found.
  if (overridesRead) *overridesRead = overrides;
  return findRuntimeCandidates(system, exeDir.native(), overrides);
}

void setTransparentStartBackground() { SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"0"); }

HRESULT createWebViewEnvironment(const fs::path& exeDir, const fs::path& userDataFolder,
                                 ICoreWebView2EnvironmentOptions* options,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Has to come before any runtime is loaded, since the browser processes inherit the environment
  // as it stands when they start.
  setTransparentStartBackground();
  LoaderOverrides overrides;
  const std::vector<RuntimeCandidate> runtimes = findWebViewRuntimes(exeDir, &overrides);
  const std::wstring userData = overrides.userDataFolder.empty() ? userDataFolder.native() : overrides.userDataFolder;
  bool overridesApplied = false;
  for (const RuntimeCandidate& runtime : runtimes) {
    HRESULT result = E_FAIL;
    bool called = false;
    if (runtime.kind == RuntimeCandidate::Kind::Loader) {
      // Gets the caller's own folder and unextended options: the loader applies the overrides
      // itself, and extra arguments appended here would be there twice.
      called = createThroughLoader(runtime, userDataFolder.c_str(), options, handler, result);
    } else {
      // The options object is shared by all the attempts. If a first client library fails to load
      // and a second one is tried, the flag keeps the arguments from being appended again.
      if (!overridesApplied) {  // once, whichever runtime takes them
        overridesApplied = true;
        if (!overrides.userDataFolder.empty())
          logMessage("WebView2 : dossier de profil impose %s", narrow(userData).c_str());
        appendArguments(options, overrides.additionalArguments);
      }
      called = createThroughClient(runtime, userData.c_str(), options, handler, result);
    }
    // Tests that the call was made, not that it succeeded: a later candidate is tried only if this
    // one did not load or had no entry point.
    if (called) return result;
  }
  logMessage("WebView2 : aucun runtime trouve");
  // startEnvironment compares against this exact code to tell a missing runtime from a failure
  // worth a new attempt.
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace ixo::winhost
