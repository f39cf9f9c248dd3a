// The Windows shell's entry point: one instance per logon session, the folders, the log, COM,
// the main window and the WebView around the message loop; the services
// (shell/shell_services.h) are started before the WebView and stopped after the loop.
#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/shell_constants.h"
#include "platform/windows/download_notice_win.h"
#include "platform/windows/launch_win.h"
#include "platform/windows/main_window_win.h"
#include "platform/windows/shell_bridge_win.h"
#include "platform/windows/webview_win.h"
#include "shell/shell_services.h"

namespace ixo::winhost {
namespace {

// The named mutex of this logon session; a second copy activates the first window and leaves.
class SingleInstance {
 public:
  explicit SingleInstance(bool testInstance)
      : mutex_(CreateMutexW(nullptr, TRUE, testInstance ? L"Local\\DivErWindowsTest" : L"Local\\DivErWindows")),
        alreadyRunning_(mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {}
  ~SingleInstance() {
    if (!mutex_) return;
    if (!alreadyRunning_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  bool alreadyRunning() const { return alreadyRunning_; }

 private:
  const HANDLE mutex_;
  const bool alreadyRunning_;
};

void activateFirstWindow() {
  const HWND first = FindWindowW(kMainClass, nullptr);
  if (!first) return;
  if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
  SetForegroundWindow(first);
}

int runShell(HINSTANCE instance, int showCommand) {
  const LaunchSettings settings = readLaunchSettings();
  const bool testInstance = !settings.dataDirOverride.empty();
  SingleInstance single(testInstance);
  if (single.alreadyRunning()) {
    if (!testInstance) activateFirstWindow();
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
  ShellBridge windowCommands(window, [](const std::string& json) { postToPage(json); });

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

  WindowHooks hooks;
  hooks.setVideoHidden = [&services](bool hidden) {
    if (services.player().running()) services.player().setVideoHidden(hidden);
  };
  hooks.shutdownPlayer = [&services] { services.player().shutdown(); };
  window.setHooks(std::move(hooks));

  if (window.hwnd()) {
    WebViewStart start;
    start.window = &window;
    start.dataDir = dataDir;
    start.webDir = webDir;
    start.cdpPort = settings.cdpPort;
    start.debugMode = settings.debugMode;
    start.updaterAvailable = services.updaterAvailable();
    start.bridge = &services.bridge();
    start.relay = &services.pageRelay();
    createWebView(start);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  services.stop();
  releaseWebView();
  logClose();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace
}  // namespace ixo::winhost

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return ixo::winhost::runShell(instance, showCommand);
}
