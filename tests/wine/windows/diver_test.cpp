// DivER.exe started for real under Wine (with a virtual display): single instance, the log, the
// window's size and saved placement, and the path taken when no WebView2 runtime is installed.
#include <windows.h>

#include <gtest/gtest.h>

#include "support/test_server.h"
#include "support/wait.h"
#include "vlc_standin.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const wchar_t kRuntimeMissingText[] =
    L"IXO TV a besoin du composant Microsoft Edge WebView2, absent de cet ordinateur.\n\n"
    L"Ouvrir la page de telechargement de Microsoft ?";

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  return ixo::test::waitUntil(done, limit);
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Lines of text, in this order (others may lie between them).
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = text.find(line, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing in order: " << line << "\n" << text;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// DivER.exe of the same build: <build>/src/platform/windows, beside <build>/tests-wine.
std::wstring diverExe() {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (fs::path(std::wstring(self, n)).parent_path().parent_path() / "src/platform/windows/DivER.exe")
      .make_preferred()
      .native();
}

// The stand-ins built beside this test program: WebView2Loader.dll, EmbeddedBrowserWebView.dll,
// libvlc.dll and libvlccore.dll.
fs::path standIn(const wchar_t* name) {
  wchar_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, n)).parent_path() / name;
}
fs::path standInLoader() { return standIn(L"WebView2Loader.dll"); }

// One run of DivER.exe; killed if a test leaves it running.
class Shell {
 public:
  using Variables = std::vector<std::pair<std::wstring, std::wstring>>;

  // dataDir empty: IXO_DATA_DIR is left unset (the shell's real folder and mutex).
  explicit Shell(const fs::path& dataDir, const std::wstring& exe = diverExe(), const Variables& extra = {}) {
    std::wstring command = L"\"" + exe + L"\"";
    SetEnvironmentVariableW(L"IXO_DATA_DIR", dataDir.empty() ? nullptr : dataDir.c_str());
    for (const auto& [name, value] : extra) SetEnvironmentVariableW(name.c_str(), value.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
    if (!started_) startError_ = GetLastError();
    SetEnvironmentVariableW(L"IXO_DATA_DIR", nullptr);
    for (const auto& [name, value] : extra) SetEnvironmentVariableW(name.c_str(), nullptr);
  }
  ~Shell() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  bool started() const { return started_ != FALSE; }

  // The exit code, or nullopt when the process is still running after the limit.
  std::optional<DWORD> exitCode(DWORD limitMs = 20000) const {
    if (WaitForSingleObject(pi_.hProcess, limitMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

  // A top-level window of this process with that class (and title, when given).
  HWND findWindow(const wchar_t* className, const wchar_t* title = nullptr) const {
    struct Search {
      DWORD pid;
      const wchar_t* className;
      const wchar_t* title;
      HWND found;
    } search{pi_.dwProcessId, className, title, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(hwnd, &pid);
          wchar_t cls[64] = {}, text[64] = {};
          GetClassNameW(hwnd, cls, 64);
          GetWindowTextW(hwnd, text, 64);
          if (pid == s->pid && wcscmp(cls, s->className) == 0 && (!s->title || wcscmp(text, s->title) == 0)) {
            s->found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  HWND waitForWindow(const wchar_t* className, const wchar_t* title = nullptr) const {
    HWND hwnd = nullptr;
    waitFor([&] { return (hwnd = findWindow(className, title)) != nullptr; });
    if (!hwnd) std::wcerr << L"no window of class " << className << L": " << state() << L"\n";
    return hwnd;
  }

  // For a failure's message: whether the program started, runs or ended, and how.
  std::wstring state() const {
    if (!started_) return L"the program did not start (error " + std::to_wstring(startError_) + L")";
    DWORD code = 0;
    if (!GetExitCodeProcess(pi_.hProcess, &code)) return L"its state is unknown";
    if (code == STILL_ACTIVE) return L"the program is still running";
    return L"the program ended with " + std::to_wstring(code);
  }

  // The "runtime missing" message box, once it is up.
  HWND waitForRuntimeBox() const { return waitForWindow(L"#32770", L"IXO TV"); }

 private:
  PROCESS_INFORMATION pi_{};
  BOOL started_ = FALSE;
  DWORD startError_ = 0;
};

std::wstring boxText(HWND box) {
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);  // the message text of a message box
  return text;
}

void answerNo(HWND box) { PostMessageW(box, WM_COMMAND, IDNO, 0); }

// The 44-byte placement record: length, flags, showCmd, min x/y, max x/y, normal l/t/r/b.
std::array<std::int32_t, 11> placementFields(const std::string& bytes) {
  std::array<std::int32_t, 11> f{};
  std::memcpy(f.data(), bytes.data(), 44);
  return f;
}

std::string placementBytes(std::int32_t showCmd, RECT normal) {
  const std::array<std::int32_t, 11> f{44, 0, showCmd, -1, -1, -1, -1, normal.left, normal.top, normal.right,
                                       normal.bottom};
  return std::string(reinterpret_cast<const char*>(f.data()), 44);
}

RECT windowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class DivER : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dataDir_ = fs::path(temp) / (std::string("diver-") + info->name());
    fs::remove_all(dataDir_);
  }
  void TearDown() override { fs::remove_all(dataDir_); }

  std::string log() const { return readFile(dataDir_ / "coque.log"); }

  fs::path dataDir_;
};

TEST_F(DivER, WithoutWebViewRuntimeLogsOffersTheDownloadAndClosesCleanly) {
  Shell shell(dataDir_);
  ASSERT_TRUE(shell.started());
  const HWND box = shell.waitForRuntimeBox();
  ASSERT_NE(box, nullptr) << log();
  EXPECT_EQ(boxText(box), kRuntimeMissingText);
  EXPECT_NE(GetDlgItem(box, IDYES), nullptr);
  EXPECT_NE(GetDlgItem(box, IDNO), nullptr);

  const HWND main = shell.findWindow(L"DivErWindow", L"IXO TV");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetWindow(box, GW_OWNER), main);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)) & 0x02CF0000u, 0x02CF0000u);
  const HWND video = FindWindowExW(main, nullptr, L"DivErVideo", nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(video, GWL_STYLE)) & 0x48000000u, 0x48000000u);
  EXPECT_FALSE(IsWindowVisible(video));

  // First start: a 16:9 box 80 % as wide as the work area (at most 85 % as high), centred.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG W = work.right - work.left, H = work.bottom - work.top;
  LONG width = W * 8 / 10, height = width * 9 / 16;
  if (height > H * 85 / 100) {
    height = H * 85 / 100;
    width = height * 16 / 9;
  }
  const RECT expected{work.left + (W - width) / 2, work.top + (H - height) / 2, 0, 0};
  const RECT actual = windowRect(main);
  EXPECT_TRUE(sameRect(actual, {expected.left, expected.top, expected.left + width, expected.top + height}))
      << show(actual);

  // The smallest size: 640 x 400 at 96 DPI.
  MINMAXINFO info{};
  SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const UINT dpi = GetDpiForWindow(main);
  EXPECT_EQ(info.ptMinTrackSize.x, MulDiv(640, static_cast<int>(dpi), 96));
  EXPECT_EQ(info.ptMinTrackSize.y, MulDiv(400, static_cast<int>(dpi), 96));

  answerNo(box);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));

  const std::string text = log();
  const std::size_t banner = text.find(" --- IXO TV 1.1.83 (coque Windows) ---\r\n");
  // The next line says how updates are checked: this build holds no publisher key.
  const std::size_t signing = text.find(" mise a jour : non signees (aucune cle de publication)\r\n");
  const std::size_t player = text.find(" lecteur indisponible : libVLC n'a pas demarre\r\n");
  const std::size_t missing = text.find(" WebView2 indisponible (0x80070002)\r\n");
  const std::size_t end = text.find(" fin\r\n");
  ASSERT_NE(banner, std::string::npos) << text;
  ASSERT_NE(signing, std::string::npos) << text;
  EXPECT_EQ(text.find("\n", banner) + 13, signing) << text;  // "HH:MM:SS.mmm" then the line
  ASSERT_NE(player, std::string::npos) << text;
  ASSERT_NE(missing, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_LT(banner, player);
  EXPECT_LT(player, missing);
  EXPECT_LT(missing, end);

  // Closing saved where the window was.
  const std::string saved = readFile(dataDir_ / "fenetre.bin");
  ASSERT_EQ(saved.size(), 44u);
  const auto f = placementFields(saved);
  EXPECT_EQ(f[0], 44);
  EXPECT_EQ(f[2], SW_SHOWNORMAL);
  EXPECT_TRUE(sameRect({f[7], f[8], f[9], f[10]}, actual)) << show({f[7], f[8], f[9], f[10]});
}

// "--version" answers on the standard output it was given, with how updates are checked, and
// does nothing else: no window, no log.
TEST_F(DivER, VersionAnswersOnTheStandardOutputAndDoesNothingElse) {
  fs::create_directories(dataDir_);
  const fs::path answer = dataDir_ / "version.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(answer.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = file;
  std::wstring command = L"\"" + diverExe() + L"\" --web=C:\\ui --version";
  SetEnvironmentVariableW(L"IXO_DATA_DIR", dataDir_.c_str());
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"IXO_DATA_DIR", nullptr);
  CloseHandle(file);
  ASSERT_TRUE(started);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(readFile(answer), "IXO TV 1.1.83\r\nmises a jour : non signees (aucune cle de publication)\r\n");
  EXPECT_FALSE(fs::exists(dataDir_ / "coque.log"));
}

TEST_F(DivER, SecondCopyWithTheSameDataFolderLeavesAtOnceAndWritesNothing) {
  Shell first(dataDir_);
  const HWND box = first.waitForRuntimeBox();
  ASSERT_NE(box, nullptr);
  const HWND main = first.findWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  ShowWindow(main, SW_MINIMIZE);
  ASSERT_TRUE(waitFor([&] { return IsIconic(main) != FALSE; }));
  const std::string before = log();

  Shell second(dataDir_);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exitCode(), std::optional<DWORD>(0));
  EXPECT_EQ(log(), before);
  EXPECT_EQ(countOf(before, "--- IXO TV"), 1);
  Sleep(200);
  EXPECT_TRUE(IsIconic(main));  // a test copy leaves the first window alone

  answerNo(box);
  EXPECT_EQ(first.exitCode(), std::optional<DWORD>(0));
}

TEST_F(DivER, SecondCopyBringsBackTheMinimisedFirstWindow) {
  Shell first({});  // the shell's own mutex "Local\DivErWindows"
  const HWND box = first.waitForRuntimeBox();
  ASSERT_NE(box, nullptr);
  const HWND main = first.findWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  ShowWindow(main, SW_MINIMIZE);
  ASSERT_TRUE(waitFor([&] { return IsIconic(main) != FALSE; }));

  Shell second({});
  EXPECT_EQ(second.exitCode(), std::optional<DWORD>(0));
  EXPECT_TRUE(waitFor([&] { return IsIconic(main) == FALSE; }));

  answerNo(box);
  EXPECT_EQ(first.exitCode(), std::optional<DWORD>(0));
}

TEST_F(DivER, ATestCopyRunsBesideTheUsersCopy) {
  Shell user({});
  const HWND userBox = user.waitForRuntimeBox();
  ASSERT_NE(userBox, nullptr);
  Shell test(dataDir_);  // IXO_DATA_DIR: the mutex "Local\DivErWindowsTest"
  const HWND testBox = test.waitForRuntimeBox();
  ASSERT_NE(testBox, nullptr);
  EXPECT_NE(log().find("--- IXO TV"), std::string::npos);
  answerNo(testBox);
  answerNo(userBox);
  EXPECT_EQ(test.exitCode(), std::optional<DWORD>(0));
  EXPECT_EQ(user.exitCode(), std::optional<DWORD>(0));
}

TEST_F(DivER, SavedPlacementIsRestoredInTheNormalStateAndSavedAgain) {
  fs::create_directories(dataDir_);
  const RECT saved{100, 60, 900, 560};
  {
    std::ofstream out(dataDir_ / "fenetre.bin", std::ios::binary);
    out << placementBytes(SW_SHOWMINIMIZED, saved);  // saved while minimised
  }
  Shell shell(dataDir_);
  const HWND box = shell.waitForRuntimeBox();
  ASSERT_NE(box, nullptr);
  const HWND main = shell.findWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsIconic(main));
  EXPECT_TRUE(sameRect(windowRect(main), saved)) << show(windowRect(main));

  answerNo(box);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  const auto f = placementFields(readFile(dataDir_ / "fenetre.bin"));
  EXPECT_EQ(f[2], SW_SHOWNORMAL);
  EXPECT_TRUE(sameRect({f[7], f[8], f[9], f[10]}, saved));
}

TEST_F(DivER, PlacementOffEveryMonitorOrMalformedIsIgnored) {
  const std::string offScreen = placementBytes(SW_SHOWNORMAL, {20000, 20000, 20800, 20500});
  std::string wrongLength = placementBytes(SW_SHOWNORMAL, {100, 60, 900, 560});
  wrongLength[0] = 40;
  for (const std::string& bytes : {offScreen, wrongLength, offScreen.substr(0, 43)}) {
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
    {
      std::ofstream out(dataDir_ / "fenetre.bin", std::ios::binary);
      out << bytes;
    }
    Shell shell(dataDir_);
    const HWND box = shell.waitForRuntimeBox();
    ASSERT_NE(box, nullptr);
    const HWND main = shell.findWindow(L"DivErWindow");
    ASSERT_NE(main, nullptr);
    const RECT r = windowRect(main);
    EXPECT_LT(r.right, 20000) << show(r);
    EXPECT_NE(r.left, 100) << show(r);  // the first-start size and place, not the record's
    answerNo(box);
    EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  }
}

// DivER.exe in a folder of its own with the stand-in WebView2 loader beside it.
class DivERWithLoader : public DivER {
 protected:
  void SetUp() override {
    DivER::SetUp();
    app_ = dataDir_.parent_path() / (dataDir_.filename().wstring() + L"-app");
    fs::remove_all(app_);
    fs::create_directories(app_);
    fs::copy_file(diverExe(), app_ / "DivER.exe");
    fs::copy_file(standInLoader(), app_ / "WebView2Loader.dll");
    record_ = app_ / "loader-record.txt";
  }
  void TearDown() override {
    fs::remove_all(app_);
    DivER::TearDown();
  }

  Shell::Variables mode(const wchar_t* name) const {
    return {{L"IXO_TEST_WEBVIEW", name}, {L"IXO_TEST_WEBVIEW_RECORD", record_.native()}};
  }
  std::wstring exe() const { return (app_ / "DivER.exe").native(); }
  fs::path web() const {
    fs::create_directories(app_ / "web");
    return app_ / "web";
  }

  fs::path app_;
  fs::path record_;
};

TEST_F(DivERWithLoader, HandsItsOptionsToTheLoaderAndLogsARefusedCall) {
  Shell::Variables vars = mode(L"refuse");
  vars.emplace_back(L"IXO_CDP_PORT", L"9222");
  Shell shell(dataDir_, exe(), vars);
  const HWND main = shell.waitForWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(waitFor([&] { return log().find("CreateCoreWebView2EnvironmentWithOptions : 0x80070005") !=
                                   std::string::npos; }))
      << log();
  EXPECT_EQ(shell.findWindow(L"#32770", L"IXO TV"), nullptr);  // no message box: the window stays
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  EXPECT_NE(log().find(" fin\r\n"), std::string::npos);

  const std::string record = readFile(record_);
  const std::string folder = (dataDir_ / "WebView2").make_preferred().string();
  for (const std::string& line :
       {"userDataFolder=" + folder,
        std::string("arguments=--autoplay-policy=no-user-gesture-required "
                    "--disable-features=msSmartScreenProtection,msWebOOUI,msPdfOOUI --remote-debugging-port=9222"),
        std::string("language=fr-FR"), std::string("target=86.0.616.0"), std::string("sso=0"),
        std::string("language-after-null=[]"), std::string("options-as-options=S_OK"),
        std::string("options-as-environment=E_NOINTERFACE null=1"), std::string("handler-as-handler=S_OK"),
        std::string("handler-as-unknown=S_OK"), std::string("handler-as-options=E_NOINTERFACE")}) {
    EXPECT_NE(record.find(line + "\n"), std::string::npos) << line << "\n" << record;
  }
}

TEST_F(DivERWithLoader, EnvironmentFailureOffersTheDownload) {
  Shell shell(dataDir_, exe(), mode(L"no-runtime"));
  const HWND box = shell.waitForRuntimeBox();
  ASSERT_NE(box, nullptr) << log();
  EXPECT_EQ(boxText(box), kRuntimeMissingText);
  answerNo(box);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  EXPECT_NE(log().find(" WebView2 indisponible (0x80070002)\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find(" WebView2 : chargeur a cote de l'executable, version 120.0.2210.91\r\n"), std::string::npos)
      << log();
  // Without IXO_CDP_PORT the arguments end with the features.
  EXPECT_NE(readFile(record_).find("msPdfOOUI\n"), std::string::npos);
}

TEST_F(DivERWithLoader, ControllerFailureIsLoggedAndTheWindowStays) {
  Shell shell(dataDir_, exe(), mode(L"no-controller"));
  const HWND main = shell.waitForWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(waitFor([&] { return log().find("controleur WebView2 : 0x80004004") != std::string::npos; })) << log();
  EXPECT_EQ(shell.findWindow(L"#32770", L"IXO TV"), nullptr);
  EXPECT_TRUE(IsWindowVisible(main));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
}

// A runtime that fails its first creation (as one just updated may) gets one more, with a new
// environment; the invalid-state error does not (a new attempt cannot mend it).
TEST_F(DivERWithLoader, AFailedCreationIsTriedOnceMoreExceptForTheInvalidState) {
  std::ofstream(web() / "index.html", std::ios::binary) << "<p>accueil</p>";
  for (const auto& [failure, code] : {std::pair{L"environment", "0x8000ffff"}, std::pair{L"controller", "0x8000ffff"}}) {
    fs::remove(record_);
    fs::remove_all(dataDir_);
    Shell::Variables vars = mode(L"start");
    vars.emplace_back(L"IXO_TEST_WEBVIEW_FAIL_FIRST", failure);
    Shell shell(dataDir_, exe(), vars);
    ASSERT_EQ(shell.exitCode(40000), std::optional<DWORD>(0)) << log() << readFile(record_);
    const std::string record = readFile(record_);
    EXPECT_TRUE(inOrder(record, {"creation 1 background=0\n", "creation 2 background=0\n",
                                 "resource start: 200 OK"})) << record;
    EXPECT_EQ(countOf(record, "creation "), 2) << record;
    EXPECT_TRUE(inOrder(log(), {std::string("WebView2 : nouvel essai apres ") + code, "interface  chargee depuis "}))
        << log();
    EXPECT_EQ(log().find("WebView2 indisponible"), std::string::npos) << log();
  }

  fs::remove(record_);
  fs::remove_all(dataDir_);
  Shell::Variables vars = mode(L"start");
  vars.emplace_back(L"IXO_TEST_WEBVIEW_FAIL_FIRST", L"invalid-state");
  Shell shell(dataDir_, exe(), vars);
  const HWND main = shell.waitForWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(waitFor([&] { return log().find("controleur WebView2 : 0x8007139f") != std::string::npos; })) << log();
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  EXPECT_EQ(countOf(readFile(record_), "creation "), 1) << readFile(record_);
  EXPECT_EQ(log().find("nouvel essai"), std::string::npos) << log();
}

std::wstring wideOf(const std::string& text) { return std::wstring(text.begin(), text.end()); }  // ASCII

// The page glue: the stand-in WebView plays its scenario after the first navigation (see
// webview2_page_standin.cpp) and records what the shell answered.
TEST_F(DivERWithLoader, PageGlueAnswersRequestsBridgeMessagesPoliciesAndKeys) {
  ixo::test::TestServer server([](const ixo::test::TestRequest& r, ixo::test::TestConnection& c) {
    const std::string seen = r.method + " " + r.target + " ua=" + r.header("User-Agent").value_or("-") +
                             " cookie=" + r.header("Cookie").value_or("-") + " sec=" +
                             r.header("Sec-Fetch-Mode").value_or("-") + " auth=" +
                             r.header("Authorization").value_or("-") + " body=" + r.body;
    c.respond(200, "OK", seen, {{"Content-Type", "text/plain"}, {"Set-Cookie", "a=b"}, {"Content-Disposition", "inline"}});
  });
  const fs::path web = app_ / "web";
  fs::create_directories(web);
  std::ofstream(web / "index.html", std::ios::binary) << "<p>accueil</p>";
  std::ofstream(web / "build-id.txt", std::ios::binary) << "v7\r\n";

  Shell::Variables vars = mode(L"page");
  vars.emplace_back(L"IXO_TEST_RELAY_TARGET", wideOf(server.url("/api?x=1&y=2")));
  Shell shell(dataDir_, exe(), vars);
  ASSERT_TRUE(shell.started());
  ASSERT_EQ(shell.exitCode(40000), std::optional<DWORD>(0)) << log() << readFile(record_);

  const std::string record = readFile(record_);
  const std::string html = "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache";
  for (const std::string& line : {
           // the controller's settings, script and filter
           std::string("background 0,0,0,0"), std::string("setting statusbar=0"), std::string("setting devtools=0"),
           std::string("setting contextmenus=0"), std::string("setting zoom=0"), std::string("setting errorpage=0"),
           std::string("setting browserkeys=0"), std::string("setting passwords=0"), std::string("setting autofill=0"),
           std::string("setting pinchzoom=0"), std::string("setting swipe=0"),
           std::string("host=1 version=1 placeholders=0 handler=0"),
           std::string("filter https://app.ixotv.invalid/* context=0"),
           std::string("handler WebResourceRequested\nhandler WebMessageReceived\nhandler NavigationStarting\n"
                       "handler NewWindowRequested\nhandler ContainsFullScreenElementChanged\n"
                       "handler AcceleratorKeyPressed\nhandler DownloadStarting\n"),
           // a new UI build: caches emptied, then the start page
           std::string("clear browsing data 0x110\nnavigate https://app.ixotv.invalid/index.html\nfocus reason=0\n"),
           // UI files, read back through the shell's stream
           "resource start: 200 OK | " + html + " | <p>accueil</p> | size=14 stream seek-checked stream-refs=0\n",
           "resource index: 200 OK | " + html + " | <p>accueil</p> | size=14 stream seek-checked stream-refs=0\n",
           std::string("resource traversal: 403 Forbidden | Content-Type: text/plain; charset=utf-8\r\nCache-Control: "
                       "no-cache |  | size=0 stream seek-checked stream-refs=0\n"),
           std::string("resource missing: 404 Not Found | Content-Type: text/javascript; charset=utf-8\r\n"
                       "Cache-Control: no-cache |  | size=0"),
           std::string("resource foreign: none\n"),
           // the page relay: refused at once, or answered through the deferral
           std::string("resource refused: 400 Bad Request | Content-Type: text/plain; charset=utf-8 | Protocole refuse |"),
           std::string("deferred relay: 200 OK | Content-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\nContent-Security-Policy: sandbox\r\n"
                       "Content-Disposition: inline\r\n | POST /api?x=1&y=2 ua=TestAgent/2 cookie=- sec=- "
                       "auth=Bearer t body={\"a\":1} | size="),
           // policies
           std::string("navigation https://app.ixotv.invalid/index.html#top cancel=0"),
           std::string("navigation about:blank cancel=0"), std::string("navigation file:///C:/windows/win.ini cancel=1"),
           std::string("navigation ixo-custom:thing cancel=1"), std::string("new window about:blank handled=1"),
           std::string("download cancel=1"),
           // the shell's keys: F11 and Alt+Enter toggle once, repeats are swallowed, the rest goes on
           std::string("key f11 handled=1 caption=0"), std::string("key f11-repeat handled=1 caption=0"),
           std::string("key f11-up handled=0 caption=0"), std::string("key enter handled=0 caption=0"),
           std::string("key alt-enter handled=1 caption=1"), std::string("key alt-enter-repeat handled=1 caption=1"),
           std::string("fullscreen element 1 caption=0"), std::string("fullscreen element 0 caption=1"),
           // reference counts: no event object and no handler left behind
           std::string("closed live-event-objects=0"), std::string("released WebResourceRequested: 0"),
           std::string("released WebMessageReceived: 0"), std::string("released DownloadStarting: 0"),
           std::string("released AcceleratorKeyPressed: 0")}) {
    EXPECT_NE(record.find(line), std::string::npos) << line << "\n--- record:\n" << record;
  }
  EXPECT_EQ(record.find("Set-Cookie"), std::string::npos);
  // Bridge: the foreign and the non-string "exit" were ignored (the shell ran until the
  // scenario's own "exit"), and "dlList" from the application origin was answered once.
  const std::size_t waited = record.find("waited ");
  ASSERT_NE(waited, std::string::npos) << record;
  EXPECT_LT(waited, record.find("closed live-event-objects"));
  EXPECT_EQ(countOf(record, "event {\"ev\":\"downloads\""), 1) << record;

  const std::string text = log();
  EXPECT_NE(text.find("nouvelle interface (v7, avant : aucune) : cache HTTP vide"), std::string::npos) << text;
  EXPECT_NE(text.find("interface v7 chargee depuis " + web.string()), std::string::npos) << text;
  EXPECT_NE(text.find("interface : 403 pour /../secret.txt"), std::string::npos) << text;
  EXPECT_EQ(readFile(dataDir_ / "build-id.txt"), "v7");
}

TEST_F(DivERWithLoader, DebugModeOpensTheToolsAndTheSameUiBuildKeepsTheCache) {
  ixo::test::TestServer server([](const ixo::test::TestRequest&, ixo::test::TestConnection& c) { c.respond(200, "OK", "ok"); });
  const fs::path web = app_ / "web";
  fs::create_directories(web);
  fs::create_directories(dataDir_);
  std::ofstream(web / "index.html", std::ios::binary) << "<p>accueil</p>";
  std::ofstream(web / "build-id.txt", std::ios::binary) << "v7 \n";  // the same id once trimmed
  std::ofstream(dataDir_ / "build-id.txt", std::ios::binary) << "v7";

  Shell::Variables vars = mode(L"page");
  vars.emplace_back(L"IXO_TEST_RELAY_TARGET", wideOf(server.url("/")));
  vars.emplace_back(L"IXO_DEBUG", L"1");
  Shell shell(dataDir_, exe(), vars);
  ASSERT_EQ(shell.exitCode(40000), std::optional<DWORD>(0)) << log() << readFile(record_);

  const std::string record = readFile(record_);
  for (const char* line : {"setting devtools=1", "setting contextmenus=1", "setting browserkeys=1",
                           "setting statusbar=0", "navigate https://app.ixotv.invalid/index.html"})
    EXPECT_NE(record.find(line), std::string::npos) << line << "\n" << record;
  EXPECT_EQ(record.find("clear browsing data"), std::string::npos) << record;
  EXPECT_EQ(log().find("nouvelle interface"), std::string::npos) << log();
  EXPECT_NE(log().find("interface v7 chargee depuis "), std::string::npos) << log();
}

// A saved placement whose show command is not a visible state opens the window normally: an
// invisible window would hold the single-instance lock with nothing to close.
TEST_F(DivER, PlacementSavedHiddenOpensVisible) {
  fs::create_directories(dataDir_);
  const RECT saved{120, 80, 920, 580};
  std::ofstream(dataDir_ / "fenetre.bin", std::ios::binary) << placementBytes(SW_HIDE, saved);
  Shell shell(dataDir_);
  const HWND box = shell.waitForRuntimeBox();
  ASSERT_NE(box, nullptr);
  const HWND main = shell.findWindow(L"DivErWindow");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_TRUE(sameRect(windowRect(main), saved)) << show(windowRect(main));
  answerNo(box);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
}

// DivER.exe without WebView2Loader.dll: the runtime found through its registration or beside the
// executable, created through the runtime's own entry point (the stand-in client library).
class DivERWithRuntime : public DivERWithLoader {
 protected:
  void SetUp() override {
    DivERWithLoader::SetUp();
    fs::remove(app_ / "WebView2Loader.dll");
    runtime_ = dataDir_.parent_path() / (dataDir_.filename().wstring() + L"-runtime");
    fs::remove_all(runtime_);
  }
  void TearDown() override {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kClientKey, KEY_WOW64_32KEY, 0);
    for (const wchar_t* channel : {kRuntimeId, kBetaId})
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kStateKey) + channel).c_str(), KEY_WOW64_32KEY, 0);
    fs::remove_all(runtime_);
    DivERWithLoader::TearDown();
  }
  // The client library of a runtime in folder (its EBWebView\x64 subfolder).
  static void installClient(const fs::path& folder) {
    fs::create_directories(folder / "EBWebView" / "x64");
    fs::copy_file(standIn(L"EmbeddedBrowserWebView.dll"), folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  }
  // EdgeUpdate's registration of an Evergreen runtime for the machine (32-bit view).
  void registerRuntime(const std::wstring& version) {
    installClient(runtime_ / version);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClientKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : {std::pair{L"pv", version}, std::pair{L"location", runtime_.native()}})
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Only EdgeUpdate's ClientState value EBWebView of a channel, for the machine (32-bit view):
  // the version folder of a runtime installed in runtime_.
  void registerClientState(const wchar_t* channel, const std::wstring& version) {
    installClient(runtime_ / version);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kStateKey) + channel).c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring folder = (runtime_ / version).native();
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Runs the shell with the start page only (it closes itself once the page has its file).
  void runStartPage(Shell::Variables vars = {}) {
    std::ofstream(web() / "index.html", std::ios::binary) << "<p>accueil</p>";
    const Shell::Variables start = mode(L"start");
    vars.insert(vars.end(), start.begin(), start.end());
    Shell shell(dataDir_, exe(), vars);
    ASSERT_EQ(shell.exitCode(40000), std::optional<DWORD>(0)) << log() << readFile(record_);
    EXPECT_NE(readFile(record_).find("resource start: 200 OK"), std::string::npos) << readFile(record_);
  }
  // Runs the shell until the environment exists (its controller then fails), and closes it.
  void runUntilTheEnvironmentExists() {
    Shell shell(dataDir_, exe(), mode(L"no-controller"));
    const HWND main = shell.waitForWindow(L"DivErWindow");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitFor([&] { return log().find("controleur WebView2 : 0x80004004") != std::string::npos; }))
        << log();
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  }

  static constexpr wchar_t kClientKey[] =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static constexpr wchar_t kStateKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
  static constexpr wchar_t kRuntimeId[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static constexpr wchar_t kBetaId[] = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
  fs::path runtime_;
};

// PCs whose EdgeUpdate client key is missing: the runtime's ClientState value alone, or only a
// Beta channel, is enough to start the page.
TEST_F(DivERWithRuntime, OnlyAClientStateValueOrOnlyABetaChannelStartsThePage) {
  for (const auto& [channel, way] : {std::pair{kRuntimeId, "runtime installe pour l'ordinateur"},
                                     std::pair{kBetaId, "canal Beta installe pour l'ordinateur"}}) {
    fs::remove(record_);
    fs::remove_all(runtime_);
    registerClientState(channel, L"131.0.2903.146");
    ASSERT_NO_FATAL_FAILURE(runStartPage());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kStateKey) + channel).c_str(), KEY_WOW64_32KEY, 0);
    EXPECT_EQ(readFile(record_).rfind("internal flag=1 kind=0\n", 0), 0u) << readFile(record_);
    const std::string client =
        (runtime_ / "131.0.2903.146" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").make_preferred().string();
    EXPECT_NE(log().find(std::string("WebView2 : ") + way + ", version 131.0.2903.146 (" + client + ")"),
              std::string::npos) << log();
  }
}

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER and WEBVIEW2_USER_DATA_FOLDER given relative are the
// executable's, not the current folder's; WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS follows ours.
TEST_F(DivERWithRuntime, RelativeOverridesResolveAgainstTheExecutable) {
  installClient(app_ / "runtimes" / "fixe");
  ASSERT_NO_FATAL_FAILURE(runStartPage({{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"runtimes\\fixe"},
                                        {L"WEBVIEW2_USER_DATA_FOLDER", L"profil"},
                                        {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--lang=fr"}}));
  const std::string record = readFile(record_);
  EXPECT_EQ(record.rfind("internal flag=1 kind=1\n", 0), 0u) << record;
  const fs::path app = fs::path(app_).make_preferred();
  EXPECT_NE(record.find("userDataFolder=" + (app / "profil").string() + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("msPdfOOUI --lang=fr\n"), std::string::npos) << record;
  EXPECT_NE(log().find("WebView2 : version fixe de WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, version 121.0.2277.83 (" +
                       (app / "runtimes" / "fixe" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").string()),
            std::string::npos) << log();
}

TEST_F(DivERWithRuntime, OfTwoFixedVersionsBesideTheExecutableTheHigherNumberWins) {
  installClient(app_ / "Microsoft.WebView2.FixedVersionRuntime.99.0.1150.55.x64");
  installClient(app_ / "Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64");
  ASSERT_NO_FATAL_FAILURE(runStartPage());
  EXPECT_NE(log().find("WebView2 : version fixe a cote de l'executable, version 120.0.2210.91 (" +
                       (fs::path(app_).make_preferred() / "Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64")
                           .string()),
            std::string::npos) << log();
  EXPECT_EQ(log().find("FixedVersionRuntime.99"), std::string::npos) << log();
}

TEST_F(DivERWithRuntime, RegisteredRuntimeIsCreatedThroughItsOwnEntryPoint) {
  registerRuntime(L"120.0.2210.91");
  runUntilTheEnvironmentExists();
  const std::string record = readFile(record_);
  EXPECT_EQ(record.rfind("internal flag=1 kind=0\n", 0), 0u) << record;
  EXPECT_NE(record.find("userDataFolder=" + (dataDir_ / "WebView2").make_preferred().string() + "\n"),
            std::string::npos) << record;
  EXPECT_NE(record.find("target=86.0.616.0\n"), std::string::npos) << record;
  const std::string client =
      (runtime_ / "120.0.2210.91" / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll").make_preferred().string();
  EXPECT_NE(log().find("WebView2 : runtime installe pour l'ordinateur, version 120.0.2210.91 (" + client + ")"),
            std::string::npos) << log();
}

TEST_F(DivERWithRuntime, FixedVersionBesideTheExecutableComesBeforeTheRegisteredOne) {
  registerRuntime(L"120.0.2210.91");
  installClient(app_ / "WebView2Runtime");
  runUntilTheEnvironmentExists();
  EXPECT_EQ(readFile(record_).rfind("internal flag=1 kind=1\n", 0), 0u) << readFile(record_);
  EXPECT_NE(log().find("WebView2 : version fixe a cote de l'executable, version 121.0.2277.83 ("), std::string::npos)
      << log();
}

TEST_F(DivERWithRuntime, ARuntimeThatReportsItselfMissingOffersTheDownload) {
  registerRuntime(L"120.0.2210.91");
  Shell shell(dataDir_, exe(), mode(L"not-found"));
  const HWND box = shell.waitForRuntimeBox();
  ASSERT_NE(box, nullptr) << log();
  answerNo(box);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  EXPECT_NE(log().find(" WebView2 indisponible (0x80070002)\r\n"), std::string::npos) << log();
}

// The package layout: DivER.exe with libvlc.dll, libvlccore.dll and plugins\ beside it (the
// stand-in libVLC) and the stand-in WebView, whose page loads a video and follows the test's
// signals to stop and load again.
class DivERPlaying : public DivERWithLoader {
 protected:
  void SetUp() override {
    DivERWithLoader::SetUp();
    fs::copy_file(standIn(L"libvlc.dll"), app_ / "libvlc.dll");
    fs::copy_file(standIn(L"libvlccore.dll"), app_ / "libvlccore.dll");
    fs::create_directories(app_ / "plugins");
    fs::create_directories(app_ / "web");
    std::ofstream(app_ / "web" / "index.html", std::ios::binary) << "<p>accueil</p>";
    vlcRecord_ = app_ / "vlc-record.txt";
    stop_ = CreateEventW(nullptr, FALSE, FALSE, L"Local\\IxoTestPageStop");
    load_ = CreateEventW(nullptr, FALSE, FALSE, L"Local\\IxoTestPageLoad");
  }
  void TearDown() override {
    CloseHandle(stop_);
    CloseHandle(load_);
    DivERWithLoader::TearDown();
  }
  Shell::Variables variables(const wchar_t* vlcMode = L"", const wchar_t* page = L"player") const {
    Shell::Variables vars = mode(page);
    vars.emplace_back(L"IXO_TEST_VLC_RECORD", vlcRecord_.native());
    vars.emplace_back(L"IXO_TEST_VIDEO_URL", L"file:///C:/films/stand-in.mkv");
    vars.emplace_back(L"IXO_TEST_VLC", vlcMode);
    return vars;
  }
  // The main window, the video window inside it (made a moment after its parent), and the main
  // window's place before fullscreen.
  void waitForWindows(const Shell& shell) {
    main_ = shell.waitForWindow(L"DivErWindow");
    ASSERT_NE(main_, nullptr);
    windowed_ = windowRect(main_);
    waitFor([&] { return (video_ = FindWindowExW(main_, nullptr, L"DivErVideo", nullptr)) != nullptr; }, 10s);
    ASSERT_NE(video_, nullptr);
  }
  bool fullscreen() const {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), &monitor);
    return (GetWindowLongW(main_, GWL_STYLE) & WS_CAPTION) == 0 && sameRect(windowRect(main_), monitor.rcMonitor);
  }
  // The pixel of the virtual display at the centre of the video window.
  COLORREF screenAtVideoCentre() const {
    const RECT r = windowRect(video_);
    const HDC screen = GetDC(nullptr);
    const COLORREF pixel = GetPixel(screen, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ReleaseDC(nullptr, screen);
    return pixel;
  }
  std::string vlcRecord() const { return readFile(vlcRecord_); }

  fs::path vlcRecord_;
  HANDLE stop_ = nullptr;
  HANDLE load_ = nullptr;
  HWND main_ = nullptr;
  HWND video_ = nullptr;
  RECT windowed_{};
};


TEST_F(DivERPlaying, PlaysFromThePackageShowsTheVideoFullscreenAndClosesWhilePlaying) {
  Shell shell(dataDir_, exe(), variables());
  ASSERT_NO_FATAL_FAILURE(waitForWindows(shell));

  // The video shows once libVLC has a picture, and the window goes fullscreen around it.
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(video_) != FALSE; })) << log() << vlcRecord();
  ASSERT_TRUE(waitFor([&] { return fullscreen(); })) << log();
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(video_) != FALSE; }));  // shown again after the change
  COLORREF pixel = 0;
  EXPECT_TRUE(waitFor([&] { return (pixel = screenAtVideoCentre()) == kStandInColour; }))
      << std::hex << pixel;
  const HWND painted = FindWindowExW(video_, nullptr, L"IxoStandInVideo", nullptr);
  ASSERT_NE(painted, nullptr);  // libVLC's window inside the shell's video window
  RECT client{}, inner{};
  GetClientRect(video_, &client);
  GetClientRect(painted, &inner);
  EXPECT_TRUE(waitFor([&] { return GetClientRect(painted, &inner) && sameRect(inner, client); })) << show(inner);

  // The page received the player's events in libVLC's order.
  ASSERT_TRUE(waitFor([&] { return readFile(record_).find("event {\"ev\":\"tracks\"") != std::string::npos; }))
      << readFile(record_);
  EXPECT_TRUE(inOrder(readFile(record_),
                      {"page load", "event {\"ev\":\"state\",\"payload\":{\"buffering\":true,\"paused\":false}}",
                       "event {\"ev\":\"state\",\"payload\":{\"buffering\":false,\"paused\":false}}",
                       "event {\"ev\":\"tracks\""}));
  EXPECT_NE(readFile(record_).find("event {\"ev\":\"progress\""), std::string::npos);
  // The tracks and statistics the page asked for come from libVLC's answers.
  ASSERT_TRUE(waitFor([&] { return readFile(record_).find("event {\"ev\":\"stats\"") != std::string::npos; }));
  const std::string page = readFile(record_);
  EXPECT_NE(page.find("\"fps\":25.000}"), std::string::npos) << page;
  EXPECT_NE(page.find("event {\"ev\":\"stats\",\"payload\":{\"ok\":true,\"videoDecoded\":250,\"displayed\":248,"
                      "\"lostPictures\":2,"),
            std::string::npos) << page;
  EXPECT_NE(page.find("\"width\":1280,\"height\":720,\"state\":3,\"spu\":-1,\"audioTrack\":1,"), std::string::npos)
      << page;
  EXPECT_TRUE(inOrder(vlcRecord(),
                      {"new 9 --ignore-config|--no-video-title-show|--no-osd|--no-snapshot-preview|"
                       "--no-sub-autodetect-file|--no-keyboard-events|--no-mouse-events|--freetype-font=Segoe UI|"
                       "--http-reconnect",
                       "user agent IXO TV / DORAZodezi/1.0 (Windows)", "hwnd class=DivErVideo", "var sub-text-scale",
                       "media file:///C:/films/stand-in.mkv", "play", "event opening", "event buffering",
                       "video window created", "event vout", "event playing", "event length", "event es-added"}));
  const std::string exeDir = app_.make_preferred().string();
  EXPECT_NE(log().find("vlc : libVLC chargee depuis " + exeDir + " (a cote de l'executable)"), std::string::npos)
      << log();
  EXPECT_NE(log().find("plein ecran : lecture"), std::string::npos) << log();

  // "stop" hides the video and the automatic fullscreen ends; a new load shows it again.
  SetEvent(stop_);
  EXPECT_TRUE(waitFor([&] { return IsWindowVisible(video_) == FALSE; }));
  EXPECT_TRUE(waitFor([&] { return !fullscreen(); }));
  EXPECT_TRUE(waitFor([&] { return vlcRecord().find("video window destroyed") != std::string::npos; }));
  SetEvent(load_);
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(video_) != FALSE && fullscreen(); })) << log();

  // Closing while playing: the player stops (its window goes first) and the shell ends at once,
  // with the placement from before fullscreen saved.
  const auto closing = std::chrono::steady_clock::now();
  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell.exitCode(10000), std::optional<DWORD>(0)) << log();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s);
  EXPECT_EQ(log().find("arret trop long"), std::string::npos) << log();
  EXPECT_TRUE(inOrder(vlcRecord(), {"stop", "video window destroyed", "stopped", "release player",
                                    "release instance"}));
  EXPECT_NE(log().find(" fin\r\n"), std::string::npos);
  const auto f = placementFields(readFile(dataDir_ / "fenetre.bin"));
  EXPECT_EQ(f[0], 44);
  EXPECT_TRUE(sameRect({f[7], f[8], f[9], f[10]}, windowed_)) << show({f[7], f[8], f[9], f[10]});
}

TEST_F(DivERPlaying, APlayerThatNeverStopsDoesNotHoldTheClose) {
  Shell shell(dataDir_, exe(), variables(L"stop-hangs"));
  ASSERT_NO_FATAL_FAILURE(waitForWindows(shell));
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(video_) != FALSE; })) << log();
  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell.exitCode(15000), std::optional<DWORD>(0)) << log();
  const std::string text = log();
  EXPECT_TRUE(inOrder(text, {"lecteur : arret trop long", " fin\r\n"}));
  EXPECT_NE(vlcRecord().find("stop hangs"), std::string::npos);
  EXPECT_EQ(readFile(dataDir_ / "fenetre.bin").size(), 44u);
}

TEST_F(DivERPlaying, LogOffStopsThePlayerSavesThePlacementAndClosesTheLog) {
  Shell shell(dataDir_, exe(), variables());
  ASSERT_NO_FATAL_FAILURE(waitForWindows(shell));
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(video_) != FALSE; })) << log();
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutW(main_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  ASSERT_TRUE(SendMessageTimeoutW(main_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer));
  // All done when the message returns: the process may be ended from here on.
  const std::string text = log();
  EXPECT_TRUE(inOrder(text, {"session Windows terminee : fermeture", " fin\r\n"})) << text;
  EXPECT_TRUE(inOrder(vlcRecord(), {"stop", "stopped", "release instance"}));
  EXPECT_EQ(readFile(dataDir_ / "fenetre.bin").size(), 44u);
  EXPECT_EQ(shell.exitCode(), std::optional<DWORD>(0));
  EXPECT_EQ(countOf(log(), " fin\r\n"), 1);
}

// Windows ends a process whose windows are hidden about 5 s after WM_ENDSESSION: even with a
// player whose stop never returns, the placement and "fin" are written within 3 s.
TEST_F(DivERPlaying, LogOffWithAPlayerThatNeverStopsEndsWithinThreeSeconds) {
  Shell shell(dataDir_, exe(), variables(L"stop-hangs"));
  ASSERT_NO_FATAL_FAILURE(waitForWindows(shell));
  ASSERT_TRUE(waitFor([&] { return IsWindowVisible(video_) != FALSE; })) << log();
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutW(main_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &answer));
  const auto sent = std::chrono::steady_clock::now();
  SendMessageTimeoutW(main_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer);
  EXPECT_EQ(shell.exitCode(10000), std::optional<DWORD>(0)) << log();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s) << log();
  EXPECT_TRUE(inOrder(log(), {"session Windows terminee : fermeture", "lecteur : arret trop long (plus de 1000 ms)",
                              " fin\r\n"}))
      << log();
  EXPECT_NE(vlcRecord().find("stop hangs"), std::string::npos);
  const auto f = placementFields(readFile(dataDir_ / "fenetre.bin"));
  EXPECT_EQ(f[0], 44);
  EXPECT_TRUE(sameRect({f[7], f[8], f[9], f[10]}, windowed_)) << show({f[7], f[8], f[9], f[10]});
}

// The system's media commands (WM_APPCOMMAND, the media keys while the page has the focus) reach
// the player and the page (see the "media" mode of webview2_page_standin.cpp).
TEST_F(DivERPlaying, MediaCommandsReachThePlayerAndThePage) {
  Shell shell(dataDir_, exe(), variables(L"", L"media"));
  ASSERT_TRUE(shell.started());
  ASSERT_EQ(shell.exitCode(40000), std::optional<DWORD>(0)) << log() << readFile(record_);

  const std::string record = readFile(record_);
  EXPECT_NE(record.find("media steps=4"), std::string::npos) << record;
  // Play/pause paused the film: the player was asked, and the page saw the paused state.
  EXPECT_TRUE(inOrder(record, {"appcommand play-pause answer=1",
                               "event {\"ev\":\"state\",\"payload\":{\"buffering\":false,\"paused\":true}}"}));
  // Next reached the page as its event; Previous (none, said the page) and the volume went on
  // to the system.
  EXPECT_NE(record.find("appcommand previous answer=0"), std::string::npos) << record;
  EXPECT_NE(record.find("appcommand next answer=1"), std::string::npos) << record;
  EXPECT_NE(record.find("appcommand volume-up answer=0"), std::string::npos) << record;
  EXPECT_EQ(countOf(record, "\"ev\":\"media\""), 1) << record;
  EXPECT_NE(record.find("event {\"ev\":\"media\",\"payload\":{\"action\":\"next\"}}"), std::string::npos) << record;
  // The play/pause key while the page had the focus played again, once for the press held down.
  EXPECT_TRUE(inOrder(record, {"key media-play-pause handled=1", "key media-play-pause-repeat handled=1",
                               "event {\"ev\":\"state\",\"payload\":{\"buffering\":false,\"paused\":false}}"}));
  EXPECT_TRUE(inOrder(vlcRecord(), {"event playing", "event paused", "event playing", "stop"})) << vlcRecord();
  EXPECT_EQ(countOf(vlcRecord(), "event paused"), 1) << vlcRecord();
}

std::wstring versionString(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040C04B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &size) || size == 0) return {};
  return static_cast<const wchar_t*>(value);
}

TEST(DivERResources, VersionRecordIconsAndPageScript) {
  const std::wstring exe = diverExe();
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  EXPECT_EQ(versionString(info, L"ProductName"), L"IXO TV");
  EXPECT_EQ(versionString(info, L"FileDescription"), L"IXO TV");
  EXPECT_EQ(versionString(info, L"CompanyName"), L"IXO TV");
  EXPECT_EQ(versionString(info, L"InternalName"), L"DivER");
  EXPECT_EQ(versionString(info, L"OriginalFilename"), L"DivER.exe");
  EXPECT_EQ(versionString(info, L"FileVersion"), L"1.1.83");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileVersionLS, 83u << 16);

  const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Icon group 1: ten images, 16 to 256 pixels (256 is written as 0).
  const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* dir = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, group)));
  ASSERT_NE(dir, nullptr);
  const std::uint16_t count = static_cast<std::uint16_t>(dir[4] | (dir[5] << 8));
  EXPECT_EQ(count, 10);
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) widths.push_back(dir[6 + i * 14] == 0 ? 256 : dir[6 + i * 14]);
  EXPECT_EQ(widths, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));

  // RCDATA 101: the page script with its placeholders still in it.
  const HRSRC script = FindResourceW(module, MAKEINTRESOURCEW(101), RT_RCDATA);
  ASSERT_NE(script, nullptr);
  const std::string text(static_cast<const char*>(LockResource(LoadResource(module, script))),
                         SizeofResource(module, script));
  EXPECT_NE(text.find("__HOST__"), std::string::npos);
  EXPECT_NE(text.find("__VERSION__"), std::string::npos);

  // The manifest: per-monitor DPI, UTF-8, Windows 10, common controls 6, as invoker.
  const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const std::string xml(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                        SizeofResource(module, manifest));
  for (const char* part : {"PerMonitorV2", "<activeCodePage", ">UTF-8<", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
                           "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "level=\"asInvoker\""})
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  FreeLibrary(module);
}

}  // namespace
