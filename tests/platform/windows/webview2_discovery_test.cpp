// The order in which the shell looks for the WebView2 runtime without a loader, and the loader
// overrides it reads, against a stand-in registry, environment and file system.
#include "platform/windows/webview2_discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ixo::winhost {
namespace {

// Runs the runtime search over an in-memory system and checks the ordered list of candidates it
// returns. A test fills a FakeSystem with registry values, variables and files; search() then
// reads the loader overrides from it and hands them, with the same system, to
// findRuntimeCandidates, so one set of data drives both steps. A candidate is expected only where
// its library was recorded as a file, whatever the registry says. The tests of overrides, version
// comparison and relative folders call those functions directly.
const std::wstring kExeDir = L"C:\\Apps\\IXO TV";
// Starts with a backslash, so the folders it is appended to are written without a trailing one.
const std::wstring kClient = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
const std::wstring kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
// This key and the two below end in a backslash: a channel's identifier, or for kPolicy a
// setting's name, is appended directly.
const std::wstring kState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::wstring kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
const std::wstring kPolicy = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

// Lookups match the exact string, case included, so a test must spell keys, names and paths just
// as the search builds them. A missing entry gives nullopt while one set to an empty string gives
// that empty string; the "empty variable is unset" case needs the two kept apart. Copies are
// independent, which lets a test branch one setup into variants.
class FakeSystem final : public RuntimeSearchSystem {
 public:
  std::optional<std::wstring> registryText(RegistryView view, const std::wstring& key,
                                           const std::wstring& name) const override {
    // The view is part of the key: a value set for Machine32 is not found through Machine64 or
    // User.
    const auto found = values.find({view, key, name});
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::wstring> variable(const std::wstring& name) const override {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  // No path is normalised: one containing ".." is found only if it was recorded in that same form.
  bool isFile(const std::wstring& path) const override { return files.count(path) > 0; }
  std::vector<std::wstring> folderNames(const std::wstring& folder) const override {
    return folder == kExeDir ? besideExe : std::vector<std::wstring>{};
  }

  // A runtime's version folder with its client library.
  std::wstring install(const std::wstring& folder) {
    // Records only the library, not the folder itself; the folder is returned so that the caller
    // can register it or build the expected path from it.
    files.insert(folder + kClient);
    return folder;
  }
  void set(RegistryView view, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    values[{view, key, name}] = value;
  }

  std::map<std::tuple<RegistryView, std::wstring, std::wstring>, std::wstring> values;
  std::map<std::wstring, std::wstring> variables;
  std::set<std::wstring> files;
  // Bare names of the entries in kExeDir, not full paths. Listing one here records no library for
  // it; that takes a separate install().
  std::vector<std::wstring> besideExe;
};

// Keeps the order and any duplicates, so comparing the result checks the ranking and that no
// library is listed twice.
std::vector<std::wstring> libraries(const std::vector<RuntimeCandidate>& found) {
  std::vector<std::wstring> out;
  for (const RuntimeCandidate& c : found) out.push_back(c.library);
  return out;
}

// The program name passed here is the one under which a policy value applies to this program
// alone, ahead of "*".
std::vector<RuntimeCandidate> search(const FakeSystem& system) {
  return findRuntimeCandidates(system, kExeDir, readLoaderOverrides(system, kExeDir, L"DivER.exe"));
}

TEST(RuntimeSearch, NothingInstalledFindsNothing) {
  FakeSystem system;
  // The value names a folder for which no library was recorded, so it must yield no candidate.
  system.set(RegistryView::Machine32, kState + kRuntime, L"EBWebView", L"C:\\gone\\120.0.1.2");  // stale
  EXPECT_TRUE(search(system).empty());
}

// A PC whose EdgeUpdate client key is missing after a reinstall: the runtime's own ClientState
// value still names its version folder.
TEST(RuntimeSearch, ClientStateAloneFindsTheRuntime) {
  FakeSystem system;
  const std::wstring folder = system.install(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146");
  system.set(RegistryView::Machine32, kState + kRuntime, L"EBWebView", folder);
  const auto found = search(system);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, RuntimeCandidate::Kind::Evergreen);
  EXPECT_EQ(found[0].library, folder + kClient);
  // No "pv" value is set here: the expected version is the last part of the registered folder's
  // path.
  EXPECT_EQ(found[0].version, L"131.0.2903.146");
  EXPECT_EQ(found[0].way, "runtime installe pour l'ordinateur");
}

// Three libraries are recorded and each is expected once: the ClientState folders first, 131 for
// the machine and then 130 for the user, and last 120, which only a client key leads to.
TEST(RuntimeSearch, ClientStateComesBeforeAStaleClientKeyAndMachineBeforeUser) {
  FakeSystem system;
  const std::wstring machineState = system.install(L"C:\\Machine\\Application\\131.0.1.1");
  const std::wstring userState = system.install(L"C:\\Users\\u\\Application\\130.0.1.1");
  system.install(L"C:\\Machine\\Application\\120.0.1.1");
  system.set(RegistryView::User, kState + kRuntime, L"EBWebView", userState);
  system.set(RegistryView::Machine32, kState + kRuntime, L"EBWebView", machineState);
  // The client key left behind by an update: an older version, then an uninstalled one, and one
  // without its location, none of which may hide the others.
  system.set(RegistryView::Machine32, kClients + kRuntime, L"pv", L"120.0.1.1");
  system.set(RegistryView::Machine32, kClients + kRuntime, L"location", L"C:\\Machine\\Application");
  system.set(RegistryView::Machine64, kClients + kRuntime, L"pv", L"0.0.0.0");
  system.set(RegistryView::Machine64, kClients + kRuntime, L"location", L"C:\\Machine\\Application");
  system.set(RegistryView::User, kClients + kRuntime, L"pv", L"130.0.1.1");  // no location
  // The same folder through the client key counts once.
  system.set(RegistryView::User, kClients + kBeta, L"pv", L"131.0.1.1");
  system.set(RegistryView::User, kClients + kBeta, L"location", L"C:\\Machine\\Application");
  EXPECT_EQ(libraries(search(system)),
            (std::vector<std::wstring>{machineState + kClient, userState + kClient,
                                       L"C:\\Machine\\Application\\120.0.1.1" + kClient}));
}

// The channel outweighs the registry view: the runtime registered for the user comes before the
// Beta registered for the machine. The preference turns runtime, Beta, Canary into Canary, Beta,
// runtime.
TEST(RuntimeSearch, InsiderChannelsAfterTheRuntimeAndReversedByThePreference) {
  FakeSystem system;
  const std::wstring beta = system.install(L"C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\132.0.1.1");
  system.set(RegistryView::Machine32, kState + kBeta, L"EBWebView", beta);
  {
    const auto found = search(system);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].library, beta + kClient);
    EXPECT_EQ(found[0].way, "canal Beta installe pour l'ordinateur");
  }
  const std::wstring canary = system.install(L"C:\\Users\\u\\Edge SxS\\Application\\134.0.1.1");
  const std::wstring runtime = system.install(L"C:\\EdgeWebView\\Application\\131.0.1.1");
  system.set(RegistryView::User, kState + kCanary, L"EBWebView", canary);
  system.set(RegistryView::User, kState + kRuntime, L"EBWebView", runtime);
  EXPECT_EQ(libraries(search(system)),
            (std::vector<std::wstring>{runtime + kClient, beta + kClient, canary + kClient}));
  // The preference 1, from the environment or from the machine's policy (a number value).
  FakeSystem byVariable = system, byPolicy = system;
  // Each copy gets the preference from one source only, so either source must be enough to reverse
  // the order.
  byVariable.variables[L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = L"1";
  byPolicy.set(RegistryView::Machine64, kPolicy + L"ReleaseChannelPreference", L"*", L"1");
  for (const FakeSystem* reversed : {&byVariable, &byPolicy})
    EXPECT_EQ(libraries(search(*reversed)),
              (std::vector<std::wstring>{canary + kClient, beta + kClient, runtime + kClient}));
}

// The fixed versions come out as 120, 109, 99, compared as numbers; as text, "99" would rank above
// "120". The registered 131 still comes last, because the kind of source is weighed before the
// version.
TEST(RuntimeSearch, LoaderThenOverrideThenFixedVersionsByNumberThenRegistered) {
  FakeSystem system;
  // Recorded as a plain file rather than through install(), since the candidate is this DLL itself
  // and not a client library inside a version folder.
  system.files.insert(kExeDir + L"\\WebView2Loader.dll");
  system.install(kExeDir + L"\\runtimes\\fixe");
  system.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"runtimes\\fixe";  // against the executable's folder
  system.install(kExeDir + L"\\WebView2Runtime");
  system.besideExe = {L"Microsoft.WebView2.FixedVersionRuntime.99.0.1150.55.x64", L"web",
                      L"Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64",
                      L"Microsoft.WebView2.FixedVersionRuntime.121.0.2277.83.arm64",
                      L"Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64"};
  // Gives every listed name a library, "web" and the arm64 folder included, so those two are left
  // out of the result for their names and not for a missing file.
  for (const std::wstring& name : system.besideExe) system.install(kExeDir + L"\\" + name);
  const std::wstring registered = system.install(L"C:\\EdgeWebView\\Application\\131.0.1.1");
  system.set(RegistryView::Machine32, kState + kRuntime, L"EBWebView", registered);

  const auto found = search(system);
  EXPECT_EQ(libraries(found),
            (std::vector<std::wstring>{
                kExeDir + L"\\WebView2Loader.dll", kExeDir + L"\\runtimes\\fixe" + kClient,
                kExeDir + L"\\WebView2Runtime" + kClient,
                kExeDir + L"\\Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64" + kClient,
                kExeDir + L"\\Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64" + kClient,
                kExeDir + L"\\Microsoft.WebView2.FixedVersionRuntime.99.0.1150.55.x64" + kClient, registered + kClient}));
  EXPECT_EQ(found[0].kind, RuntimeCandidate::Kind::Loader);
  EXPECT_EQ(found[1].kind, RuntimeCandidate::Kind::FixedVersion);
  // The version is the folder's name without its prefix and its ".x64" ending.
  EXPECT_EQ(found[3].version, L"120.0.2210.91");
  EXPECT_EQ(found.back().kind, RuntimeCandidate::Kind::Evergreen);
}

// The library is present in the folder, so the empty result comes from the refusal of the path.
// Nothing is registered either, so no other candidate could take its place.
TEST(RuntimeSearch, ABrowsersOwnFolderIsRefusedAsAFixedVersion) {
  FakeSystem system;
  const std::wstring edge = system.install(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\131.0.1.1");
  system.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = edge;
  EXPECT_TRUE(search(system).empty());
}

// Each override: the variable first, then the policy per machine, then per user; for this
// program by name before every program ("*"). Relative folders are the executable's.
TEST(LoaderOverrides, VariableThenPoliciesMachineThenUserNameThenWildcard) {
  struct Case {
    const char* what;
    std::vector<std::tuple<RegistryView, std::wstring, std::wstring>> policies;  // view, value name, value
    std::optional<std::wstring> variable;
    std::wstring expected;
  };
  // An empty expected text means no override. In "machine before user" the user's value bears the
  // program's name and the machine's only "*", yet the machine's wins: the view is weighed before
  // the name. A \\server\share path counts as absolute and is not joined to the executable's
  // folder.
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt, L""},
      {"variable, absolute", {{RegistryView::Machine64, L"*", L"D:\\policy"}}, L"D:\\profile", L"D:\\profile"},
      {"variable, relative", {}, L"..\\profile", kExeDir + L"\\..\\profile"},
      {"empty variable is unset", {{RegistryView::User, L"*", L"\\\\server\\share"}}, L"", L"\\\\server\\share"},
      {"machine before user",
       {{RegistryView::User, L"DivER.exe", L"D:\\user"}, {RegistryView::Machine64, L"*", L"D:\\machine"}},
       std::nullopt, L"D:\\machine"},
      {"name before wildcard",
       {{RegistryView::Machine64, L"*", L"D:\\all"}, {RegistryView::Machine64, L"DivER.exe", L"D:\\ours"}},
       std::nullopt, L"D:\\ours"},
      {"another program's", {{RegistryView::Machine64, L"other.exe", L"D:\\other"}}, std::nullopt, L""},
      {"relative policy", {{RegistryView::User, L"*", L"profil"}}, std::nullopt, kExeDir + L"\\profil"},
  };
  for (const Case& c : cases) {
    // A new system for each case, so that no policy or variable carries over to the next.
    FakeSystem system;
    // The setting is the last part of the key, while the value's name says which program it
    // applies to.
    for (const auto& [view, name, value] : c.policies) system.set(view, kPolicy + L"UserDataFolder", name, value);
    if (c.variable) system.variables[L"WEBVIEW2_USER_DATA_FOLDER"] = *c.variable;
    EXPECT_EQ(readLoaderOverrides(system, kExeDir, L"DivER.exe").userDataFolder, c.expected) << c.what;
  }

  // The remaining overrides, each read from its own policy key. The preference 0, unlike the 1 of
  // the channel test, leaves the usual order.
  FakeSystem system;
  system.set(RegistryView::User, kPolicy + L"AdditionalBrowserArguments", L"*", L"--lang=fr");
  system.set(RegistryView::Machine64, kPolicy + L"BrowserExecutableFolder", L"DivER.exe", L"C:\\Fixe");
  system.set(RegistryView::Machine64, kPolicy + L"ReleaseChannelPreference", L"DivER.exe", L"0");
  const LoaderOverrides o = readLoaderOverrides(system, kExeDir, L"DivER.exe");
  EXPECT_EQ(o.additionalArguments, L"--lang=fr");
  EXPECT_EQ(o.browserFolder, L"C:\\Fixe");
  EXPECT_FALSE(o.leastStableFirst);
}

TEST(RuntimeVersions, CompareNumberByNumber) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  for (const Case& c : std::vector<Case>{{L"99.0.1150.55", L"120.0.2210.91", -1},
                                         {L"120.0.2210.91", L"120.0.2210.91", 0},
                                         {L"120.0.2210.100", L"120.0.2210.91", 1},
                                         {L"120", L"120.0.0.0", 0},
                                         {L"120.01", L"120.1", 0},
                                         {L"18446744073709551617.0", L"18446744073709551616.9", 1},
                                         {L"", L"0.0.0.1", -1}}) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << std::wstring(c.a).size() << " vs " << std::wstring(c.b).size();
    // Swapping the two versions must flip the sign, as a consistent ordering requires.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected);
  }
}

// A relative folder is joined with exactly one backslash, whether or not the base ends in one, and
// ".." stays in the text unresolved. A path with a drive or a server comes back unchanged.
TEST(RuntimeSearch, RelativeFoldersAreTheExecutables) {
  EXPECT_EQ(resolveAgainst(L"C:\\A", L"B"), L"C:\\A\\B");
  EXPECT_EQ(resolveAgainst(L"C:\\A\\", L"..\\B"), L"C:\\A\\..\\B");
  EXPECT_EQ(resolveAgainst(L"C:\\A", L"D:\\B"), L"D:\\B");
  EXPECT_EQ(resolveAgainst(L"C:\\A", L"\\\\server\\B"), L"\\\\server\\B");
}

}  // namespace
}  // namespace ixo::winhost
