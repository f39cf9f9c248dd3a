// The Windows host's own rules: launch settings and folders, and when a download notice shows.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/download_notice_win.h"
#include "platform/windows/launch_win.h"

namespace ixo::winhost {
namespace {

TEST(Launch, LastWebArgumentWinsAndTheProgramNameIsNotOne) {
  const std::filesystem::path exe = L"C:\\Programmes\\IXO";
  EXPECT_EQ(webDirFrom(exe, {L"DivER.exe"}).native(), L"C:\\Programmes\\IXO\\web");
  EXPECT_EQ(webDirFrom(exe, {L"DivER.exe", L"--web=C:\\ui", L"--web=D:\\ui"}).native(), L"D:\\ui");
  EXPECT_EQ(webDirFrom(exe, {L"--web=C:\\ui", L"--WEB=D:\\ui", L"-web=E:\\ui"}).native(),
            L"C:\\Programmes\\IXO\\web");
}

TEST(Launch, EnvironmentVariables) {
  struct Case {
    const wchar_t* debug;
    bool debugMode;
  };
  for (const Case& c : {Case{L"1", true}, Case{L"10", true}, Case{L"1abc", true}, Case{L"0", false},
                        Case{nullptr, false}, Case{L"01", false}}) {
    SetEnvironmentVariableW(L"IXO_DEBUG", c.debug);
    EXPECT_EQ(readLaunchSettings().debugMode, c.debugMode) << (c.debug ? "set" : "unset");
  }
  SetEnvironmentVariableW(L"IXO_DEBUG", nullptr);

  SetEnvironmentVariableW(L"IXO_DATA_DIR", L"C:\\donnees test");
  SetEnvironmentVariableW(L"IXO_CDP_PORT", L"9222");
  LaunchSettings s = readLaunchSettings();
  EXPECT_EQ(s.dataDirOverride, L"C:\\donnees test");
  EXPECT_EQ(dataDirFrom(s).native(), L"C:\\donnees test");
  EXPECT_EQ(s.cdpPort, L"9222");

  SetEnvironmentVariableW(L"IXO_DATA_DIR", L"");
  SetEnvironmentVariableW(L"IXO_CDP_PORT", nullptr);
  s = readLaunchSettings();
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

TEST(DownloadNotice, ShownOnlyWhenTheShellIsNotInFront) {
  const HWND shell = topLevel(L"IXO TV");
  const HWND other = topLevel(L"autre programme");
  ASSERT_TRUE(shell && other);
  BalloonDownloadNotifier notifier(shell, GetModuleHandleW(nullptr));

  ASSERT_TRUE(bringToFront(shell));
  EXPECT_TRUE(notifier.windowInFront());
  ASSERT_TRUE(bringToFront(other));
  EXPECT_FALSE(notifier.windowInFront());
  // Long texts are cut to the balloon's fields rather than refused.
  notifier.showNotice("Téléchargement terminé", std::string(400, 'x'));

  DestroyWindow(other);
  DestroyWindow(shell);
}

}  // namespace
}  // namespace ixo::winhost
