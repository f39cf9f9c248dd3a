// Windows-only parts of the shell that need no window of their own: the wait that keeps
// answering sent messages, where libVLC is found, and the WebView2 slot table against the
// compiler's vtables.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/background_job_win.h"
#include "platform/windows/webview2_slots.h"
#include "platform/windows/webview2_runtime_win.h"
#include "player/vlc_location.h"

namespace ixo::winhost {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A window of this thread that counts what it is sent.
class CountingWindow {
 public:
  CountingWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_APP) return ++*reinterpret_cast<int*>(GetWindowLongPtrW(h, GWLP_USERDATA));
      return DefWindowProcW(h, m, w, l);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"IxoCountingWindow";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, L"IxoCountingWindow", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&count));
  }
  ~CountingWindow() { DestroyWindow(hwnd); }
  HWND hwnd;
  int count = 0;
};

TEST(BackgroundJob, AnswersMessagesSentWhileItWaitsAndLeavesPostedOnesQueued) {
  CountingWindow window;
  PostMessageW(window.hwnd, WM_APP + 1, 0, 0);
  LRESULT answer = 0;
  BackgroundJob job([&] { answer = SendMessageW(window.hwnd, WM_APP, 0, 0); });
  EXPECT_TRUE(job.waitPumping(5000));
  EXPECT_TRUE(job.finished());
  EXPECT_EQ(answer, 1);
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, window.hwnd, WM_APP + 1, WM_APP + 1, PM_REMOVE));  // still there
}

TEST(BackgroundJob, GivesUpAtItsLimitAndCanBeWaitedForAgain) {
  std::atomic<bool> release{false};
  BackgroundJob job([&] {
    while (!release) Sleep(5);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(job.waitPumping(300));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 2000ms);
  EXPECT_FALSE(job.finished());
  release = true;
  EXPECT_TRUE(job.waitPumping(5000));
}

class TempFolder {
 public:
  explicit TempFolder(const char* name) : path(fs::temp_directory_path() / name) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  const fs::path path;
};

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "x";
}

// HKLM\SOFTWARE\VideoLAN\VLC in the 64-bit view, removed again at the end.
class InstalledVlc {
 public:
  InstalledVlc(const std::wstring& folder, const wchar_t* version) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VideoLAN\\VLC", 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                    nullptr, &key_, nullptr);
    set(L"InstallDir", folder);
    if (version) set(L"Version", version);
  }
  ~InstalledVlc() {
    RegCloseKey(key_);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VideoLAN\\VLC", KEY_WOW64_64KEY, 0);
  }

 private:
  void set(const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  HKEY key_ = nullptr;
};

TEST(VlcFolder, BesideTheProgramThenItsVlcFolderThenAnInstalledVlc3) {
  TempFolder app("vlc-search-app");
  TempFolder installed("vlc-search-installed");
  EXPECT_FALSE(findVlcFolder(app.path));

  touch(installed.path / "libvlc.dll");
  {
    InstalledVlc vlc(installed.path.native(), L"3.0.21");
    const auto found = findVlcFolder(app.path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, installed.path);
    EXPECT_EQ(found->way, "VLC installe");
  }
  {
    InstalledVlc vlc(installed.path.native(), L"4.0.0");  // another programming interface
    EXPECT_FALSE(findVlcFolder(app.path));
  }
  InstalledVlc vlc(installed.path.native(), nullptr);
  touch(app.path / "vlc" / "libvlc.dll");
  EXPECT_EQ(findVlcFolder(app.path)->folder, app.path / "vlc");
  touch(app.path / "libvlc.dll");
  EXPECT_EQ(findVlcFolder(app.path)->folder, app.path);
  EXPECT_EQ(findVlcFolder(app.path)->way, "a cote de l'executable");
}

// EdgeUpdate's client key of the WebView2 runtime, in one registry view, removed at the end.
class RegisteredRuntime {
 public:
  RegisteredRuntime(HKEY root, REGSAM view, const std::wstring& location, const std::wstring& version)
      : root_(root), view_(view) {
    HKEY key = nullptr;
    RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr);
    for (const auto& [name, value] : {std::pair{L"location", location}, std::pair{L"pv", version}})
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~RegisteredRuntime() { RegDeleteKeyExW(root_, kKey, view_, 0); }
  static constexpr wchar_t kKey[] =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

 private:
  HKEY root_;
  REGSAM view_;
};

// The search on the real registry, environment and file system (the order itself is checked
// on Linux with a stand-in system, tests/platform/windows).
TEST(WebViewRuntimeSearch, ReadsTheRegistryViewsTheEnvironmentAndTheFolders) {
  TempFolder app("webview-search-app");
  TempFolder machine("webview-search-machine");
  TempFolder user("webview-search-user");
  TempFolder variable("webview-search-variable");
  const fs::path client = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  EXPECT_TRUE(findWebViewRuntimes(app.path).empty());

  touch(machine.path / L"120.0.1.2" / client);
  touch(user.path / L"121.0.3.4" / client);
  RegisteredRuntime uninstalled(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, machine.path.native(), L"0.0.0.0");
  RegisteredRuntime perUser(HKEY_CURRENT_USER, 0, user.path.native(), L"121.0.3.4");
  {
    const auto found = findWebViewRuntimes(app.path);
    ASSERT_EQ(found.size(), 1u);  // 0.0.0.0: uninstalled
    EXPECT_EQ(fs::path(found[0].library), user.path / L"121.0.3.4" / client);
    EXPECT_EQ(found[0].version, L"121.0.3.4");
    EXPECT_EQ(found[0].way, "runtime installe pour l'utilisateur");
  }
  RegisteredRuntime perMachine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, machine.path.native(), L"120.0.1.2");
  touch(app.path / L"Microsoft.WebView2.FixedVersionRuntime.99.0.1150.55.x64" / client);
  touch(app.path / L"Microsoft.WebView2.FixedVersionRuntime.119.0.2151.97.x64" / client);
  touch(variable.path / client);
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", variable.path.c_str());
  touch(app.path / L"WebView2Loader.dll");
  // A policy of the machine (DWORD) puts the least stable channel first: the per-user runtime
  // is the same channel, so the order of the two registrations stays.
  HKEY policy = nullptr;
  const wchar_t* policyKey = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannelPreference";
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, policyKey, 0, nullptr, 0, KEY_WRITE, nullptr, &policy, nullptr);
  const DWORD one = 1;
  RegSetValueExW(policy, L"*", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(policy);
  LoaderOverrides overrides;
  const auto found = findWebViewRuntimes(app.path, &overrides);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, policyKey, 0, 0);
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  EXPECT_TRUE(overrides.leastStableFirst);
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].kind, RuntimeCandidate::Kind::Loader);
  EXPECT_EQ(fs::path(found[1].library), variable.path / client);
  EXPECT_EQ(fs::path(found[2].library), app.path / L"Microsoft.WebView2.FixedVersionRuntime.119.0.2151.97.x64" / client);
  EXPECT_EQ(fs::path(found[3].library), app.path / L"Microsoft.WebView2.FixedVersionRuntime.99.0.1150.55.x64" / client);
  EXPECT_EQ(fs::path(found[4].library), machine.path / L"120.0.1.2" / client);
  EXPECT_EQ(found[4].kind, RuntimeCandidate::Kind::Evergreen);
  EXPECT_EQ(fs::path(found[5].library), user.path / L"121.0.3.4" / client);
}

TEST(VlcFolder, TheRegistrysDefaultValueNamesVlcExe) {
  EXPECT_EQ(installedVlcFolder(L"D:\\VLC", L"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe"), fs::path(L"D:\\VLC"));
  EXPECT_EQ(installedVlcFolder(L"", L"C:\\Program Files\\VideoLAN\\VLC\\vlc.exe"),
            fs::path(L"C:\\Program Files\\VideoLAN\\VLC"));
  EXPECT_EQ(installedVlcFolder(L"", L"C:\\VLC\\VLC.EXE"), fs::path(L"C:\\VLC"));
  EXPECT_EQ(installedVlcFolder(L"", L"C:\\VLC"), fs::path(L"C:\\VLC"));  // a folder, as some copies write
  EXPECT_TRUE(installedVlcFolder(L"", L"").empty());
}

// The slot table's numbers are the compiler's: a virtual function declared outside the
// IXO_WV2_* macros would shift the vtable without moving the counted slots. A pointer to a
// virtual member holds 1 + the byte offset of its vtable entry (Itanium C++ ABI, used by GCC).
template <typename Method>
std::ptrdiff_t compiledSlot(Method method) {
  std::ptrdiff_t words[2] = {};
  static_assert(sizeof(Method) == sizeof words);
  std::memcpy(words, &method, sizeof words);
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(WebView2Slots, TheTableMatchesTheCompiledVtables) {
  using namespace webview2;
#define IXO_CHECK_SLOT(Interface, method, slot) \
  EXPECT_EQ(compiledSlot(&Interface::method), slot) << #Interface "::" #method;
  IXO_WV2_PINNED_SLOTS(IXO_CHECK_SLOT)
#undef IXO_CHECK_SLOT
}

}  // namespace
}  // namespace ixo::winhost
