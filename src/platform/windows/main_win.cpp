// The Windows shell's entry point: one instance per logon session, the folders, the log, COM,
// the main window and the WebView around the message loop; the services
// (app/shell_services.h) are started before the WebView and stopped after the loop.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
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
#include "platform/windows/single_instance_win.h"
#include "platform/windows/webview_win.h"
#include "app/hosted_services.h"
#include "platform/windows/wide_text_win.h"
#include "updater/publisher_key.h"
#include "updater/signed_update.h"

namespace ixo::winhost {
namespace {

// "--version" after the program name: the version and how updates are checked, written to the
// standard output the starter gave (a redirected handle) or else to its console. True when
// answered; the shell then does nothing else.
bool answerVersion(const std::vector<std::string>& args) {
  if (args.size() < 2 || std::find(args.begin() + 1, args.end(), "--version") == args.end()) return false;
  const std::string text = std::string(kAppTitle) + " " + kShellVersion + "\r\nmises a jour : " +
                           updateSigningText(builtInPublisherKeyPem()) + "\r\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool console = (out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS);
  if (console)
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE)
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  if (console) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    FreeConsole();
  }
  return true;
}

int runShell(HINSTANCE instance, int showCommand) {
  const std::vector<std::string> args = commandLineArguments();
  if (answerVersion(args)) return 0;
  const LaunchSettings settings = readLaunchSettings(args, processEnvironment());
  const bool testInstance = !settings.dataDirOverride.empty();
  SingleInstance single;
  if (single.acquire(testInstance) == SingleInstance::Outcome::AlreadyRunning) {
    if (!testInstance) single.askFirstToPresent();
    return 0;
  }

  const std::filesystem::path exeDir = executableDir();
  const std::filesystem::path webDir = webDirFrom(exeDir, settings);
  const std::filesystem::path dataDir = dataDirFrom(settings);
  CreateDirectoryW(dataDir.c_str(), nullptr);  // one level; an existing folder or a failure is ignored

  logOpen(dataDir / L"coque.log");
  logMessage("--- IXO TV %s (coque Windows) ---", kShellVersion);
  logMessage("mise a jour : %s", updateSigningText(builtInPublisherKeyPem()).c_str());
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  MainWindow::registerClasses(instance);
  MainWindow window(instance, dataDir / L"fenetre.bin");
  if (!window.create()) {
    logMessage("fenetre : creation impossible (%lu)", GetLastError());
  } else {
    window.restorePlacement(showCommand);
  }
  WebViewHost* page = nullptr;  // made after the services it is given
  HostParts parts;
  parts.video.window = window.videoHwnd();
  parts.video.setVisible = [video = window.videoHwnd()](bool visible) {
    ShowWindowAsync(video, visible ? SW_SHOWNA : SW_HIDE);
  };
  parts.notifier = std::make_shared<BalloonDownloadNotifier>(window.hwnd(), instance);
  parts.exeDir = exeDir;
  parts.dataDir = dataDir;
  parts.postToPageNow = [&page](const std::string& json) {
    if (page) page->postToPage(json);
  };
  HostedServices<MainWindow> hosted(window, std::move(parts));
  ShellServices& services = hosted.services();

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
    start.cdpPort = wide(settings.cdpPort);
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
