/*
 * Builds an ordered list of places from which a WebView2 runtime could be loaded.
 * readLoaderOverrides collects settings from environment variables and policies; its result goes
 * into findRuntimeCandidates, which looks beside the executable and in the EdgeUpdate registry
 * keys. The finds pass through Candidates, which keeps only files that exist, and their order is
 * the order of preference. Files, variables and the registry are reached through
 * RuntimeSearchSystem alone.
 */
#include "platform/windows/webview2_discovery.h"

#include <algorithm>
#include <cwctype>

namespace ixo::winhost {
namespace {

// Relative to a version folder; its presence is the test for a usable runtime.
constexpr wchar_t kClientLibrary[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr wchar_t kFixedPrefix[] = L"Microsoft.WebView2.FixedVersionRuntime.";
constexpr wchar_t kFixedSuffix[] = L".x64";
constexpr wchar_t kPolicies[] = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr wchar_t kClientState[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t kClients[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";

// EdgeUpdate's application ids, the most stable channel first.
struct Channel {
  const wchar_t* id;
  const char* name;  // for the log
};
// The array order is the search order, and findRuntimeCandidates reverses a copy of it when the
// least stable channel is wanted first.
constexpr Channel kChannels[] = {
    {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "runtime"},
    {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "canal Beta"},
    {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "canal Dev"},
    {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "canal Canary"},
};

// Used for comparing only; the paths and names handed on keep their original case. It maps one
// character to one, so positions in the lowered text also hold in the original.
std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

// The last part of a folder path ("...\Application\120.0.1.2" gives "120.0.1.2").
std::wstring lastPart(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  // Trailing separators are already gone here, otherwise a path such as "C:\App\1.2\" would give
  // an empty name.
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Treats an empty value like a missing one, so the search moves on to the next source.
std::optional<std::wstring> nonEmpty(std::optional<std::wstring> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

// An override: its environment variable, else its policy per machine then per user, for this
// executable by name, then for every program ("*").
std::optional<std::wstring> override(const RuntimeSearchSystem& system, const wchar_t* variable,
                                     const wchar_t* policy, const std::wstring& exeName) {
  if (auto value = nonEmpty(system.variable(variable))) return value;
  const std::wstring key = std::wstring(kPolicies) + policy;
  // The view is the outer loop, so a machine-wide "*" entry wins over a user's entry for this very
  // executable.
  for (RegistryView view : {RegistryView::Machine64, RegistryView::User}) {
    for (const std::wstring& name : {exeName, std::wstring(L"*")}) {
      // An empty value name would read the key's default value instead of a policy.
      if (name.empty()) continue;
      if (auto value = nonEmpty(system.registryText(view, key, name))) return value;
    }
  }
  return std::nullopt;
}

// Collects finds in the order they are added. It holds a reference to the system object, which
// must outlive it, and take leaves it without its list.
class Candidates {
 public:
  explicit Candidates(const RuntimeSearchSystem& system) : system_(system) {}

  // A runtime whose version folder (or fixed-version folder) is folder, when its client library exists.
  void addFolder(RuntimeCandidate::Kind kind, const std::wstring& folder, std::wstring version, std::string way) {
    const std::wstring library = join(folder, kClientLibrary);
    if (!system_.isFile(library)) return;
    const std::wstring key = lower(library);
    // The same library can be reached by several routes, for instance through both registry keys.
    // The first find stays, with its kind, version and way, and later ones are dropped.
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return;
    seen_.push_back(key);
    found_.push_back({kind, library, std::move(version), std::move(way)});
  }
  void addLoader(const std::wstring& library) {
    if (system_.isFile(library)) found_.push_back({RuntimeCandidate::Kind::Loader, library, {}, "chargeur a cote de l'executable"});
  }
  std::vector<RuntimeCandidate> take() { return std::move(found_); }

 private:
  const RuntimeSearchSystem& system_;
  std::vector<std::wstring> seen_;
  std::vector<RuntimeCandidate> found_;
};

// Fixed-version runtimes beside the executable, the highest version first.
std::vector<std::pair<std::wstring, std::wstring>> fixedFoldersBeside(const RuntimeSearchSystem& system,
                                                                      const std::wstring& exeDir) {
  std::vector<std::pair<std::wstring, std::wstring>> folders;  // name, version
  const std::wstring prefix = lower(kFixedPrefix);
  const std::wstring suffix = lower(kFixedSuffix);
  for (const std::wstring& name : system.folderNames(exeDir)) {
    const std::wstring low = lower(name);
    if (low.size() <= prefix.size() + suffix.size() || low.rfind(prefix, 0) != 0 ||
        low.compare(low.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    folders.emplace_back(name, name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return compareVersions(a.second, b.second) > 0; });
  return folders;
}

// ClientState names the version folder itself, so the version is read from its last part. Clients
// gives a parent folder and a version, which are joined. ClientState comes first and so provides
// the entry when both lead to the same library.
void addChannel(Candidates& found, const RuntimeSearchSystem& system, const Channel& channel) {
  const std::string name = channel.name;
  const std::string machine = name + " installe pour l'ordinateur";
  const std::string user = name + " installe pour l'utilisateur";
  const std::wstring state = std::wstring(kClientState) + channel.id;
  for (const auto& [view, way] : {std::pair{RegistryView::Machine32, machine}, std::pair{RegistryView::User, user}}) {
    if (const auto folder = nonEmpty(system.registryText(view, state, L"EBWebView")))
      found.addFolder(RuntimeCandidate::Kind::Evergreen, *folder, lastPart(*folder), way);
  }
  const std::wstring clients = std::wstring(kClients) + channel.id;
  for (const auto& [view, way] : {std::pair{RegistryView::Machine32, machine}, std::pair{RegistryView::Machine64, machine},
                                  std::pair{RegistryView::User, user}}) {
    // An uninstalled runtime leaves its version empty or 0.0.0.0.
    const auto version = nonEmpty(system.registryText(view, clients, L"pv"));
    const auto location = nonEmpty(system.registryText(view, clients, L"location"));
    if (!version || *version == L"0.0.0.0" || !location) continue;
    found.addFolder(RuntimeCandidate::Kind::Evergreen, join(*location, *version), *version, way);
  }
}

}  // namespace

// Compares part by part and returns -1, 0 or 1. A missing part yields no digits, just like a zero,
// so "1.0" equals "1".
int compareVersions(const std::wstring& a, const std::wstring& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // Each part as a number; digits only, leading zeros ignored, no overflow on long parts.
    auto part = [](const std::wstring& text, std::size_t& at) {
      std::wstring digits;
      for (; at < text.size() && text[at] != L'.'; ++at) {
        if (text[at] >= L'0' && text[at] <= L'9' && !(digits.empty() && text[at] == L'0')) digits += text[at];
      }
      if (at < text.size()) ++at;  // the dot
      return digits;
    };
    const std::wstring x = part(a, i), y = part(b, j);
    // Without leading zeros the longer digit string is the larger number: in "120.0.9" against
    // "120.0.10" the last parts have one and two digits, giving -1. At equal length, text order is
    // numeric order.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::wstring resolveAgainst(const std::wstring& folder, const std::wstring& path) {
  // A drive letter or a leading separator counts as absolute. With folder "D:\app", "rt" becomes
  // "D:\app\rt", while "\rt" stays as it is.
  const bool absolute = (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
  return absolute ? path : join(folder, path);
}

// Settings found in neither the environment nor the policies keep the defaults of LoaderOverrides.
// Relative folders are taken from the executable's folder, not the current directory.
LoaderOverrides readLoaderOverrides(const RuntimeSearchSystem& system, const std::wstring& exeDir,
                                    const std::wstring& exeName) {
  LoaderOverrides o;
  if (auto folder = override(system, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", exeName))
    o.browserFolder = resolveAgainst(exeDir, *folder);
  if (auto folder = override(system, L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", exeName))
    o.userDataFolder = resolveAgainst(exeDir, *folder);
  // Only the exact text "1" asks for the least stable channel first.
  if (auto preference = override(system, L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", exeName))
    o.leastStableFirst = *preference == L"1";
  if (auto arguments = override(system, L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments", exeName))
    o.additionalArguments = *arguments;
  return o;
}

std::vector<RuntimeCandidate> findRuntimeCandidates(const RuntimeSearchSystem& system, const std::wstring& exeDir,
                                                    const LoaderOverrides& overrides) {
  // The sequence of add calls is the ranking: loader, override folder, fixed versions beside the
  // executable, then installed channels.
  Candidates found(system);
  found.addLoader(join(exeDir, L"WebView2Loader.dll"));
  // The loader refuses a browser's own folder as a fixed-version runtime.
  if (!overrides.browserFolder.empty() && lower(overrides.browserFolder).find(L"\\edge\\application\\") == std::wstring::npos)
    found.addFolder(RuntimeCandidate::Kind::FixedVersion, overrides.browserFolder, {},
                    "version fixe de WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  // This folder name carries no version, so the field stays empty.
  found.addFolder(RuntimeCandidate::Kind::FixedVersion, join(exeDir, L"WebView2Runtime"), {},
                  "version fixe a cote de l'executable");
  for (const auto& [name, version] : fixedFoldersBeside(system, exeDir))
    found.addFolder(RuntimeCandidate::Kind::FixedVersion, join(exeDir, name), version,
                    "version fixe a cote de l'executable");
  std::vector<Channel> channels(std::begin(kChannels), std::end(kChannels));
  if (overrides.leastStableFirst) std::reverse(channels.begin(), channels.end());
  for (const Channel& channel : channels) addChannel(found, system, channel);
  return found.take();
}

}  // namespace ixo::winhost
