// The Windows host's own rules: launch settings and folders, and when a download notice shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "downloads/download_manager.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"
#include "platform/windows/download_notice_win.h"
#include "platform/windows/launch_win.h"
#include "platform/windows/main_window_win.h"
#include "app/window_bridge.h"
#include "support/test_server.h"
#include "web/bridge.h"

namespace ixo::winhost {
namespace {

using namespace std::chrono_literals;

TEST(Launch, TheWebFolderArgumentKeepsItsCharacters) {
  const std::filesystem::path exe = L"C:\\Programmes\\IXO";
  const auto webDir = [&](std::vector<std::string> args) {
    return webDirFrom(exe, readLaunchSettings(args, processEnvironment())).native();
  };
  EXPECT_EQ(webDir({"DivER.exe"}), L"C:\\Programmes\\IXO\\web");
  EXPECT_EQ(webDir({"DivER.exe", "--web=C:\\ui", "--web=D:\\interface \xE2\x82\xAC"}), L"D:\\interface \u20AC");
}

TEST(Launch, EnvironmentVariables) {
  struct Case {
    const wchar_t* debug;
    bool debugMode;
  };
  // Read into 8 characters: a value of 8 or more counts as unset.
  for (const Case& c : {Case{L"1", true}, Case{L"10", true}, Case{L"1abc", true}, Case{L"1234567", true},
                        Case{L"12345678", false}, Case{L"0", false}, Case{nullptr, false}, Case{L"01", false}}) {
    SetEnvironmentVariableW(L"IXO_DEBUG", c.debug);
    EXPECT_EQ(readLaunchSettings({}, processEnvironment()).debugMode, c.debugMode) << (c.debug ? "set" : "unset");
  }
  SetEnvironmentVariableW(L"IXO_DEBUG", nullptr);

  SetEnvironmentVariableW(L"IXO_DATA_DIR", L"C:\\donnees test");
  SetEnvironmentVariableW(L"IXO_CDP_PORT", L"9222");
  LaunchSettings s = readLaunchSettings({}, processEnvironment());
  EXPECT_EQ(s.dataDirOverride, "C:\\donnees test");
  EXPECT_EQ(dataDirFrom(s).native(), L"C:\\donnees test");
  EXPECT_EQ(s.cdpPort, "9222");

  SetEnvironmentVariableW(L"IXO_DATA_DIR", L"");
  SetEnvironmentVariableW(L"IXO_CDP_PORT", nullptr);
  s = readLaunchSettings({}, processEnvironment());
  EXPECT_TRUE(s.dataDirOverride.empty());
  EXPECT_TRUE(s.cdpPort.empty());
  const std::wstring data = dataDirFrom(s).native();
  EXPECT_TRUE(data.size() > 7 && data.substr(data.size() - 7) == L"\\IXO TV") << data.size();
  SetEnvironmentVariableW(L"IXO_DATA_DIR", nullptr);
}

HWND topLevel(const wchar_t* title) {
  return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

bool bringToFront(HWND hwnd) {
  for (int i = 0; i < 100; ++i) {
    SetForegroundWindow(hwnd);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (GetForegroundWindow() == hwnd) return true;
    Sleep(20);
  }
  return false;
}

// Runs the message loop of this thread until done() or the limit.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return true;
}

// The notification-area calls of the notifier, as they were made.
struct NotifyCall {
  DWORD message;
  NOTIFYICONDATAW data;
};
struct NotifyRecorder {
  std::mutex mutex;
  std::vector<NotifyCall> calls;
  std::vector<NotifyCall> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

BalloonOptions recordingOptions(const std::shared_ptr<NotifyRecorder>& recorder, DWORD lifetimeMs) {
  BalloonOptions options;
  options.iconLifetimeMs = lifetimeMs;
  options.notifyIcon = [recorder](DWORD message, NOTIFYICONDATAW* data) {
    std::lock_guard lock(recorder->mutex);
    recorder->calls.push_back({message, *data});
    return TRUE;
  };
  return options;
}

std::wstring wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

TEST(DownloadNotice, AFinishedDownloadShowsTheBalloonOnlyWhenTheShellIsNotInFront) {
  const HWND shell = topLevel(L"IXO TV");
  const HWND other = topLevel(L"autre programme");
  ASSERT_TRUE(shell && other);
  const auto recorder = std::make_shared<NotifyRecorder>();
  const auto notifier = std::make_shared<BalloonDownloadNotifier>(shell, GetModuleHandleW(nullptr),
                                                                  recordingOptions(recorder, 300));
  test::TempDir dir;
  test::EventRecorder events;
  test::TestServer server([](const auto& rq, auto& c) { test::serveBytes(rq, c, "film"); });
  DownloadManager manager;
  manager.init(dir.path(), events.poster(), "ua", notifier);
  auto finish = [&](std::int64_t id, const std::string& title) {
    manager.start(id, server.url("/v"), title, "Film.mp4");
    const std::string done = "{\"id\":" + std::to_string(id) + ",\"status\":8";
    return pumpUntil([&] { return events.events().size() > 0 && events.events().back().find(done) != std::string::npos; },
                     20000);
  };

  // In front: no balloon, no page notice.
  ASSERT_TRUE(bringToFront(shell));
  EXPECT_TRUE(notifier->windowInFront());
  ASSERT_TRUE(finish(1, "Film"));
  EXPECT_TRUE(recorder->snapshot().empty());
  for (const auto& e : events.events()) EXPECT_EQ(e.find("notification"), std::string::npos) << e;

  // Another program in front: the old icon is removed, the new one shows the balloon.
  ASSERT_TRUE(bringToFront(other));
  EXPECT_FALSE(notifier->windowInFront());
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(finish(2, "Film"));
  const auto shown = recorder->snapshot();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(shown[1].message, static_cast<DWORD>(NIM_ADD));
  for (const auto& call : {shown[0], shown[1]}) {
    const NOTIFYICONDATAW& d = call.data;
    EXPECT_EQ(d.cbSize, 976u);
    EXPECT_EQ(d.hWnd, shell);
    EXPECT_EQ(d.uID, 4242u);
    EXPECT_EQ(d.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_INFO));
    EXPECT_EQ(d.uCallbackMessage, 0u);
    EXPECT_EQ(d.hIcon, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
    EXPECT_NE(d.hIcon, nullptr);
    EXPECT_EQ(std::wstring(d.szTip), L"IXO TV");
    EXPECT_EQ(std::wstring(d.szInfoTitle), wide("Téléchargement terminé"));
    EXPECT_EQ(std::wstring(d.szInfo), wide("« Film » se regarde maintenant sans connexion."));
    EXPECT_EQ(d.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
  }
  EXPECT_FALSE(events.waitForText("{\"ev\":\"notification\",\"payload\":{\"title\":\"Film\"}}", 0ms).empty());

  // The removal thread deletes the icon after its delay, with nothing but the window and the id.
  ASSERT_TRUE(pumpUntil([&] { return recorder->snapshot().size() >= 3; }, 5000));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  const auto removed = recorder->snapshot()[2];
  EXPECT_EQ(removed.message, static_cast<DWORD>(NIM_DELETE));
  NOTIFYICONDATAW expected{};
  expected.cbSize = sizeof expected;
  expected.hWnd = shell;
  expected.uID = 4242;
  EXPECT_EQ(std::memcmp(&removed.data, &expected, sizeof expected), 0);
  manager.shutdown();

  // Texts longer than the balloon's fields are cut, not refused; the real notification area
  // (Wine's) takes the call too.
  notifier->showNotice(std::string(100, 'T'), std::string(400, 'x'));
  const auto cut = recorder->snapshot().back().data;
  EXPECT_EQ(std::wstring(cut.szInfoTitle), std::wstring(63, L'T'));
  EXPECT_EQ(std::wstring(cut.szInfo), std::wstring(255, L'x'));
  // The page's text in its desktop form: no control character, and a character beyond U+FFFF
  // that does not fit whole is left out rather than halved.
  notifier->showNotice(std::string(62, 'T') + "\xF0\x9F\x8E\xAC", "a\nb\x01" "c\xFF");
  const auto clean = recorder->snapshot().back().data;
  EXPECT_EQ(std::wstring(clean.szInfoTitle), std::wstring(62, L'T'));
  EXPECT_EQ(std::wstring(clean.szInfo), L"a b c\uFFFD");
  BalloonDownloadNotifier(shell, GetModuleHandleW(nullptr)).showNotice("Téléchargement terminé", "« Film »");

  DestroyWindow(other);
  DestroyWindow(shell);
}

class FakePage final : public PageHost {
 public:
  std::vector<std::string> posted;
  std::vector<std::string>* calls = nullptr;
  void postJson(const std::string& json) override { posted.push_back(json); }
  void focus() override {}
  void setBounds(const RECT&) override {}
  void parentMoved() override {}
  void close() override { calls->push_back("page closed"); }
};

// The player's side of the window. Its shutdown runs on a thread of its own and, as libVLC's
// video output does while it stops, first tells the video window (owned by the UI thread)
// synchronously; stopping, when set, runs before it returns.
class RecordingHooks final : public WindowHooks {
 public:
  std::vector<std::string>* calls = nullptr;
  MainWindow* window = nullptr;
  std::function<void()> stopping;
  void setVideoHidden(bool hidden) override { calls->push_back(hidden ? "video hidden" : "video shown"); }
  void shutdownPlayer() override {
    SendMessageW(window->videoHwnd(), WM_NULL, 0, 0);
    if (stopping) stopping();
    calls->push_back(IsWindow(window->videoHwnd()) ? "player stopped, video window alive" : "player stopped late");
  }
  void pageEvent(const std::string&) override {}
  bool mediaRequest(const MediaRequest&) override { return false; }
};

RECT rectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// The main window of the shell in this process, with a page and player hooks that record.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / "winhost-main-window";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    MainWindow::registerClasses(GetModuleHandleW(nullptr));
    window_ = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), folder_ / "fenetre.bin");
    ASSERT_TRUE(window_->create());
    window_->restorePlacement(SW_SHOWNORMAL);
    page_.calls = &calls_;
    window_->setPage(&page_);
    hooks_.calls = &calls_;
    hooks_.window = window_.get();
    window_->setHooks(&hooks_);
    window_->setSessionEnd(
        [this] { calls_.push_back(IsWindow(window_->hwnd()) ? "session ended early" : "session ended"); });
  }
  void TearDown() override {
    if (IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    pumpUntil([] { return false; }, 50);
    std::filesystem::remove_all(folder_);
  }

  RECT videoClientRect() const {
    RECT r = rectOf(window_->videoHwnd());
    MapWindowPoints(nullptr, window_->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  std::filesystem::path folder_;
  RecordingHooks hooks_;
  std::unique_ptr<MainWindow> window_;
  FakePage page_;
  std::vector<std::string> calls_;
};

TEST_F(MainWindowTest, EventsFromAnyThreadReachThePageAndPlaybackKeepsTheDisplayOn) {
  const EventPoster post = window_->ui().poster([w = window_.get()](const std::string& json) { w->deliverEvent(json); });
  std::thread worker([&] {
    EXPECT_TRUE(post(R"({"ev":"progress","payload":{"t":1}})"));
    EXPECT_TRUE(post(R"({"ev":"state","payload":{"paused":false}})"));
  });
  worker.join();
  ASSERT_TRUE(pumpUntil([&] { return page_.posted.size() == 2; }));
  EXPECT_EQ(page_.posted[0], R"({"ev":"progress","payload":{"t":1}})");
  // No video active: a playing state releases the request instead of setting it.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS) & ES_DISPLAY_REQUIRED, 0u);

  window_->setVideoActive(true);
  std::thread([&] { post(R"({"ev":"state","payload":{"paused":false}})"); }).join();
  ASSERT_TRUE(pumpUntil([&] { return page_.posted.size() == 3; }));
  const EXECUTION_STATE during = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  EXPECT_EQ(during, ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);

  std::thread([&] { post(R"({"ev":"ended","payload":{}})"); }).join();
  ASSERT_TRUE(pumpUntil([&] { return page_.posted.size() == 4; }));
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));

  DestroyWindow(window_->hwnd());
  EXPECT_FALSE(post(R"({"ev":"ended","payload":{}})"));  // the window is gone: not posted
}

// A task handed to the UI thread (a finished page-relay request) runs there once and is freed by
// the window; once the window is gone it is not posted and the sender frees it at once.
TEST_F(MainWindowTest, UiThreadTasksRunOnceAndAreFreedByWhoeverOwnsThem) {
  const DWORD uiThread = GetCurrentThreadId();
  auto held = std::make_shared<int>(0);
  std::atomic<DWORD> ranOn{0};
  std::thread([&] {
    EXPECT_TRUE(window_->postToUiThread([held, &ranOn] {
      ++*held;
      ranOn = GetCurrentThreadId();
    }));
  }).join();
  ASSERT_TRUE(pumpUntil([&] { return *held == 1; }));
  EXPECT_EQ(ranOn.load(), uiThread);
  EXPECT_EQ(held.use_count(), 1);  // the delivered task is gone

  DestroyWindow(window_->hwnd());
  std::thread([&] { EXPECT_FALSE(window_->postToUiThread([held] { ++*held; })); }).join();
  EXPECT_EQ(held.use_count(), 1);  // not posted: freed by the sender
  pumpUntil([] { return false; }, 50);
  EXPECT_EQ(*held, 1);
}

// A move to a monitor of another scale: the window takes the rectangle the system suggests.
TEST_F(MainWindowTest, DpiChangeTakesTheSuggestedRectangle) {
  const HWND main = window_->hwnd();
  RECT suggested = rectOf(main);
  suggested.left += 10;
  suggested.top += 20;
  suggested.right = suggested.left + 960;
  suggested.bottom = suggested.top + 600;
  EXPECT_EQ(SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  const RECT now = rectOf(main);
  EXPECT_EQ(now.left, suggested.left);
  EXPECT_EQ(now.top, suggested.top);
  EXPECT_EQ(now.right - now.left, 960);
  EXPECT_EQ(now.bottom - now.top, 600);
}

TEST_F(MainWindowTest, VideoAreaFollowsThePageRectangle) {
  RECT client{};
  GetClientRect(window_->hwnd(), &client);
  window_->applyVideoRect(0.5, 0.5, 0.5, 0.5);
  RECT r = videoClientRect();
  EXPECT_EQ(r.left, (client.right * 5 + 5) / 10);
  EXPECT_EQ(r.right - r.left, (client.right * 5 + 5) / 10);
  window_->applyVideoRect(0.5, 0.5, 0.5, 0.502);  // off the client area: the whole of it
  r = videoClientRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.bottom, client.bottom);
}

TEST_F(MainWindowTest, FullscreenCoversTheMonitorAndClosingSavesTheWindowFromBefore) {
  const HWND hwnd = window_->hwnd();
  const RECT before = rectOf(hwnd);
  window_->setFullscreen(true);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT full = rectOf(hwnd);
  EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & 0x00CF0000, 0);

  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(calls_, (std::vector<std::string>{"player stopped, video window alive", "page closed"}));
  std::ifstream in(folder_ / "fenetre.bin", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 44u);
  RECT saved{};
  std::memcpy(&saved, bytes.data() + 28, sizeof saved);
  EXPECT_TRUE(EqualRect(&saved, &before));
}

// Windows ends the session: the shell agrees, then closes as on WM_CLOSE (placement saved, player
// stopped while its window exists, page closed, window destroyed) and the host finishes before
// the message returns.
TEST_F(MainWindowTest, SessionEndClosesLikeAClose) {
  const HWND hwnd = window_->hwnd();
  const RECT before = rectOf(hwnd);
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_TRUE(IsWindow(hwnd));  // asking does not close
  EXPECT_EQ(SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(calls_, (std::vector<std::string>{"player stopped, video window alive", "page closed", "session ended"}));
  std::ifstream in(folder_ / "fenetre.bin", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 44u);
  RECT saved{};
  std::memcpy(&saved, bytes.data() + 28, sizeof saved);
  EXPECT_TRUE(EqualRect(&saved, &before));
}

TEST_F(MainWindowTest, ASessionThatGoesOnClosesNothing) {
  EXPECT_EQ(SendMessageW(window_->hwnd(), WM_ENDSESSION, FALSE, 0), 0);
  EXPECT_TRUE(IsWindow(window_->hwnd()));
  EXPECT_TRUE(calls_.empty());
}

// A player whose shutdown never returns: closing goes on after the limit and the window goes.
TEST_F(MainWindowTest, APlayerThatNeverStopsDoesNotHoldTheClose) {
  const HWND hwnd = window_->hwnd();
  auto release = std::make_shared<std::atomic<bool>>(false);
  hooks_.stopping = [release] {
    while (!release->load()) Sleep(10);
  };
  const auto start = std::chrono::steady_clock::now();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_GE(took, std::chrono::milliseconds(kPlayerStopLimitMs - 100));
  EXPECT_LT(took, std::chrono::milliseconds(kPlayerStopLimitMs + 2000));
  EXPECT_FALSE(window_->waitForPlayerStop(50));
  release->store(true);
  EXPECT_TRUE(window_->waitForPlayerStop(2000));
}

TEST_F(MainWindowTest, LeavingFullscreenRestoresStyleAndPlace) {
  const HWND hwnd = window_->hwnd();
  const RECT before = rectOf(hwnd);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  window_->toggleFullscreenByUser();
  EXPECT_TRUE(window_->logic().fullscreen());
  window_->toggleFullscreenByUser();
  EXPECT_FALSE(window_->logic().fullscreen());
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE), style);
  const RECT after = rectOf(hwnd);
  EXPECT_TRUE(EqualRect(&after, &before));
}

// The Windows bridge target: window commands of the page reach the main window, and "geom"
// answers at once with the video window's place in client coordinates.
TEST_F(MainWindowTest, BridgeMovesTheVideoAreaAndAnswersGeom) {
  std::vector<std::string> answers;
  BridgeComponents components;
  components.playerReady = true;  // "geom" and "setVideoRect" are player commands
  WindowBridge<MainWindow> windowCommands(*window_, [&](const std::string& json) { answers.push_back(json); });
  ComponentBridge bridge(std::move(components), windowCommands);
  const char* origin = "https://app.ixotv.invalid/";

  dispatchBridgeMessage({"https://app.ixotv.invalid/index.html", "setVideoRect|0.5|0.25|0.5|0.5"}, origin, bridge);
  dispatchBridgeMessage({"https://elsewhere.example/", "geom"}, origin, bridge);  // not ours: no answer
  dispatchBridgeMessage({"https://app.ixotv.invalid/index.html", "geom"}, origin, bridge);
  ASSERT_EQ(answers.size(), 1u);
  RECT client{};
  GetClientRect(window_->hwnd(), &client);
  const RECT v = videoClientRect();
  EXPECT_GT(v.left, 0);
  const std::string expected = "{\"ev\":\"geom\",\"payload\":{\"x\":" + std::to_string(v.left) +
                               ",\"y\":" + std::to_string(v.top) + ",\"w\":" + std::to_string(v.right - v.left) +
                               ",\"h\":" + std::to_string(v.bottom - v.top) + ",\"cw\":" +
                               std::to_string(client.right) + ",\"ch\":" + std::to_string(client.bottom) +
                               ",\"visible\":false,\"vw\":0.500,\"full\":false,\"active\":false," +
                               "\"userWindowed\":false}}";
  EXPECT_EQ(answers[0], expected);

  dispatchBridgeMessage({"https://app.ixotv.invalid/", "fullscreen"}, origin, bridge);
  EXPECT_TRUE(window_->logic().fullscreen());
  dispatchBridgeMessage({"https://app.ixotv.invalid/", "fullscreen|"}, origin, bridge);
  EXPECT_FALSE(window_->logic().fullscreen());
}

}  // namespace
}  // namespace ixo::winhost
