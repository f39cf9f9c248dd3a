// Where the WebView2 runtime is looked for when no WebView2Loader.dll lies beside the executable,
// the way the loader itself looks: portable rules fed by a reader of the registry, the
// environment and the file system (webview2_runtime_win.cpp reads the real ones), so that the
// order can be checked anywhere.
//
// Overrides, each from its environment variable first, then from the policy of the same name
// under SOFTWARE\Policies\Microsoft\Edge\WebView2\<policy> (per machine, then per user; the
// value named after the executable's file name, then "*"):
//   WEBVIEW2_BROWSER_EXECUTABLE_FOLDER / BrowserExecutableFolder    a fixed-version runtime
//   WEBVIEW2_USER_DATA_FOLDER / UserDataFolder                       the browser profile folder
//   WEBVIEW2_RELEASE_CHANNEL_PREFERENCE / ReleaseChannelPreference   1: least stable channel first
//   WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS / AdditionalBrowserArguments   appended to ours
// Relative folders are taken against the executable's folder.
//
// Runtimes, in the order they are tried:
//   1. WebView2Loader.dll beside the executable (it then does all of this itself);
//   2. the browser folder override;
//   3. fixed-version runtimes beside the executable: WebView2Runtime\, then
//      Microsoft.WebView2.FixedVersionRuntime.<version>.x64\, the highest version first;
//   4. per channel (the WebView2 runtime, then the Beta, Dev and Canary channels; reversed by
//      the channel preference): EdgeUpdate's ClientState key, value EBWebView (the version
//      folder), per machine (32-bit view) then per user; then its Clients key (pv in location),
//      per machine (32-bit, then 64-bit view) then per user.
// A runtime counts only when its client library (EBWebView\x64\EmbeddedBrowserWebView.dll)
// exists.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ixo::winhost {

enum class RegistryView { Machine32, Machine64, User };

// What the search reads from the system.
class RuntimeSearchSystem {
 public:
  virtual ~RuntimeSearchSystem() = default;
  // A text value (a number value as its decimal text); nothing when the key or value is missing.
  virtual std::optional<std::wstring> registryText(RegistryView view, const std::wstring& key,
                                                   const std::wstring& name) const = 0;
  virtual std::optional<std::wstring> variable(const std::wstring& name) const = 0;
  virtual bool isFile(const std::wstring& path) const = 0;
  // The names of the folders inside folder.
  virtual std::vector<std::wstring> folderNames(const std::wstring& folder) const = 0;
};

struct LoaderOverrides {
  std::wstring browserFolder;        // absolute; empty when not overridden
  std::wstring userDataFolder;       // absolute; empty when not overridden
  bool leastStableFirst = false;     // the channel preference 1
  std::wstring additionalArguments;  // empty when none
};

struct RuntimeCandidate {
  enum class Kind { Loader, FixedVersion, Evergreen };
  Kind kind = Kind::Loader;
  std::wstring library;  // WebView2Loader.dll or EmbeddedBrowserWebView.dll
  std::wstring version;  // empty when unknown
  std::string way;       // for the log: where it was found
};

LoaderOverrides readLoaderOverrides(const RuntimeSearchSystem& system, const std::wstring& exeDir,
                                    const std::wstring& exeName);

std::vector<RuntimeCandidate> findRuntimeCandidates(const RuntimeSearchSystem& system, const std::wstring& exeDir,
                                                    const LoaderOverrides& overrides);

// -1, 0 or 1 as a is lower than, equal to or higher than b, comparing the dotted numbers one by
// one ("99.0" < "120.0"; a missing number counts as 0).
int compareVersions(const std::wstring& a, const std::wstring& b);

// path when it is absolute (a drive or a leading backslash), else folder\path.
std::wstring resolveAgainst(const std::wstring& folder, const std::wstring& path);

}  // namespace ixo::winhost
