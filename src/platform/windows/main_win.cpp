// The Windows shell's entry point: one instance per logon session, the folders, the log, COM,
// the main window and the WebView around the message loop; the services
// (shell/shell_services.h) are started before the WebView and stopped after the loop.
#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/shell_constants.h"
#include "platform/windows/download_notice_win.h"
#include "platform/windows/launch_win.h"
#include "platform/windows/main_window_win.h"
#include "platform/windows/shell_bridge_win.h"
#include "platform/windows/single_instance_win.h"
#include "platform/windows/webview_win.h"
#include "shell/shell_services.h"

namespace ixo::winhost {
namespace {

int runShell(HINSTANCE instance, int showCommand) {
  const LaunchSettings settings = readLaunchSettings();
  const bool testInstance = !settings.dataDirOverride.empty();
  SingleInstance single;
  if (single.acquire(testInstance) == SingleInstance::Outcome::AlreadyRunning) {
    if (!testInstance) single.askFirstToPresent();
    return 0;
  }

  const std::vector<std::wstring> args = commandLineArguments();
  const std::filesystem::path exeDir = executableDir();
  const std::filesystem::path webDir = webDirFrom(exeDir, args);
  const std::filesystem::path dataDir = dataDirFrom(settings);
  CreateDirectoryW(dataDir.c_str(), nullptr);  // one level; an existing folder or a failure is ignored

  logOpen(dataDir / L"coque.log");
  logMessage("--- IXO TV %s (coque Windows) ---", kShellVersion);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  MainWindow::registerClasses(instance);
  MainWindow window(instance, dataDir / L"fenetre.bin");
  if (!window.create()) {
    logMessage("fenetre : creation impossible (%lu)", GetLastError());
  } else {
    window.restorePlacement(showCommand);
  }
  WebViewHost* page = nullptr;  // made after the services it is given
  ShellBridge windowCommands(window, [&page](const std::string& json) {
    if (page) page->postToPage(json);
  });

  ShellHost host;
  host.ui = window.ui();
  host.poster = window.poster();
  host.video.window = window.videoHwnd();
  host.video.setVisible = [video = window.videoHwnd()](bool visible) {
    ShowWindowAsync(video, visible ? SW_SHOWNA : SW_HIDE);
  };
  host.notifier = std::make_shared<BalloonDownloadNotifier>(window.hwnd(), instance);
  host.closeWindow = [&window] { window.requestClose(); };
  host.window = &windowCommands;
  host.exeDir = exeDir;
  host.dataDir = dataDir;
  ShellServices services(std::move(host));
  services.start();

  window.setHooks(&services);

  std::optional<WebViewHost> webView;  // released after the services stopped

  // Once, after the message loop or when the Windows session ends: the services, the page,
  // then the log.
  bool finished = false;
  const auto finish = [&] {
    if (finished) return;
    finished = true;
    services.stop();
    page = nullptr;
    webView.reset();
    logClose();
  };
  // A player whose shutdown never ends would hold the process: once everything else is done,
  // the process ends without it. When the session ends there is no time left to wait for it.
  const auto finishWithoutStuckPlayer = [&](DWORD playerLimitMs) {
    const bool playerStopped = window.waitForPlayerStop(playerLimitMs);
    finish();
    if (!playerStopped) TerminateProcess(GetCurrentProcess(), 0);
  };
  window.setSessionEnd([&] { finishWithoutStuckPlayer(0); });

  if (window.hwnd()) {
    WebViewStart start;
    start.window = &window;
    start.exeDir = exeDir;
    start.dataDir = dataDir;
    start.webDir = webDir;
    start.cdpPort = settings.cdpPort;
    start.debugMode = settings.debugMode;
    start.updaterAvailable = services.updaterAvailable();
    start.bridge = &services.bridge();
    start.relay = &services.pageRelay();
    webView.emplace(start);
    page = &*webView;
    webView->create();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  finishWithoutStuckPlayer(kPlayerStopLimitMs / 2);
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace
}  // namespace ixo::winhost

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return ixo::winhost::runShell(instance, showCommand);
}
