// The Windows shell's entry point: one instance per logon session, the folders, the log, the
// main window, the components started and stopped in a fixed order around the message loop.
#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/shell_constants.h"
#include "downloads/download_manager.h"
#include "platform/windows/download_notice_win.h"
#include "platform/windows/launch_win.h"
#include "platform/windows/main_window_win.h"
#include "platform/windows/shell_bridge_win.h"
#include "platform/windows/webview_win.h"
#include "player/player.h"
#include "player/relay_hooks.h"
#include "relay/video_relay.h"
#include "relay/web_relay.h"
#include "updater/updater.h"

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
  const EventPoster poster = window.poster();

  VideoRelay videoRelay;
  const bool relayRunning = videoRelay.start(kShellUserAgent);
  if (!relayRunning) logMessage("relais video indisponible : VLC lira les adresses directement");

  DownloadManager downloads;
  downloads.init(dataDir / L"Telechargements", poster, kShellUserAgent,
                 std::make_shared<BalloonDownloadNotifier>(window.hwnd(), instance));

  Player player;
  PlayerSetup playerSetup;
  playerSetup.poster = poster;
  playerSetup.userAgent = kShellUserAgent;
  playerSetup.version = kShellVersion;
  playerSetup.video.window = window.videoHwnd();
  playerSetup.video.setVisible = [video = window.videoHwnd()](bool visible) {
    ShowWindowAsync(video, visible ? SW_SHOWNA : SW_HIDE);
  };
  playerSetup.relay = relayHooksFrom(relayRunning ? &videoRelay : nullptr);
  const bool playerReady = player.start(std::move(playerSetup));
  if (!playerReady) logMessage("lecteur indisponible : libVLC n'a pas demarre");

  WindowHooks hooks;
  hooks.setVideoHidden = [&player](bool hidden) {
    if (player.running()) player.setVideoHidden(hidden);
  };
  hooks.shutdownPlayer = [&player] { player.shutdown(); };
  window.setHooks(std::move(hooks));

  UpdaterHost updaterHost;
  updaterHost.poster = poster;
  updaterHost.closeWindow = [&window] { window.requestClose(); };
  updaterHost.userAgent = kShellUserAgent;
  updaterHost.dataDir = dataDir;
  updaterHost.exeDir = exeDir;
  Updater updater(std::move(updaterHost));

  WebRelay pageRelay;
  WebRelay::Options relayOptions;
  relayOptions.userAgent = kShellUserAgent;
  if (!pageRelay.start(relayOptions)) logMessage("relais de page indisponible");

  BridgeComponents components;
  components.player = &player;
  components.playerReady = playerReady;
  components.downloads = &downloads;
  components.updater = &updater;
  components.poster = poster;
  ShellBridge bridge(std::move(components), &window, [](const std::string& json) { postToPage(json); });

  if (window.hwnd()) {
    WebViewStart start;
    start.window = &window;
    start.dataDir = dataDir;
    start.webDir = webDir;
    start.cdpPort = settings.cdpPort;
    start.debugMode = settings.debugMode;
    start.updaterAvailable = Updater::available(exeDir);
    start.bridge = &bridge;
    start.relay = &pageRelay;
    createWebView(start);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  pageRelay.stop();
  releaseWebView();
  downloads.shutdown();
  videoRelay.stop();
  logMessage("fin");
  logClose();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace
}  // namespace ixo::winhost

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return ixo::winhost::runShell(instance, showCommand);
}
