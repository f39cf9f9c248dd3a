// The Linux shell's entry point: one instance per session, the folders, the log, the main
// window and the page around the GTK main loop; the services (app/shell_services.h) are
// started before the page and stopped after the loop.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "common/shell_constants.h"
#include "common/ui_queue.h"
#include "os/writable_folder.h"
#include "platform/linux/download_notice_linux.h"
#include "platform/linux/folders_linux.h"
#include "platform/linux/main_window.h"
#include "platform/linux/mpris_linux.h"
#include "platform/linux/session_bus_linux.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/linux/terminal_linux.h"
#include "platform/linux/web_host.h"
#include "relay/media_art.h"
#include "app/hosted_services.h"
#include "updater/publisher_key.h"
#include "updater/signed_update.h"
#include "web/page-script/page_script.h"

namespace ixo::gtkhost {
namespace {

int runShell(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  switch (terminalRequestFrom(args)) {
    case TerminalRequest::Help: std::fputs(usageText().c_str(), stdout); return 0;
    case TerminalRequest::Version: std::fputs(versionText(builtInPublisherKeyPem()).c_str(), stdout); return 0;
    case TerminalRequest::None: break;
  }
  const LaunchSettings settings = readLaunchSettings(args, processEnvironment());
  const bool testInstance = !settings.dataDirOverride.empty();
  SingleInstance instance;
  if (instance.acquire(testInstance) == SingleInstance::Outcome::AlreadyRunning) {
    // The running copy's log is its own: this one says so on the terminal only.
    if (testInstance) {
      sayOnTerminal("une copie avec ce dossier de donnees est deja ouverte");
    } else {
      sayOnTerminal(instance.askFirstToPresent() ? "IXO TV est deja ouvert : sa fenetre passe au premier plan"
                                                 : "IXO TV est deja ouvert, mais ne repond pas");
    }
    return 0;
  }

  const std::filesystem::path exeDir = executableDir();
  const std::filesystem::path webDir = webDirFrom(exeDir, settings);
  const std::filesystem::path dataDir = dataDirFrom(settings);
  std::error_code ignored;
  std::filesystem::create_directories(dataDir, ignored);
  if (!os::isFolderWritable(dataDir)) {
    sayOnTerminal("dossier de donnees impossible a ecrire : " + dataDir.string());  // nor its log
    return 1;
  }

  logOpen(dataDir / "coque.log");
  logMessage("--- IXO TV %s (coque Linux) ---", kShellVersion);
  logMessage("mise a jour : %s", updateSigningText(builtInPublisherKeyPem()).c_str());

  // The inspector server of WebKitGTK stands for the remote debugging port; loopback only.
  if (!settings.cdpPort.empty()) {
    const std::string address = "127.0.0.1:" + settings.cdpPort;
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 1);
  }
  // On X11 GTK double-buffers each paint in a new pixmap of the X server by default. Where the
  // server keeps pixmaps in memory (Xwayland without GPU acceleration makes each one a new
  // shared-memory file), a full-window video paint then took 30 ms, waiting for the server to make
  // and fault in that pixmap; painted in the process's own memory and sent in one upload, 2 ms.
  // The user's own choice stands.
  setenv("GDK_RENDERING", "image", 0);
  if (!gtk_init_check(&argc, &argv)) {
    logMessage("fenetre : affichage indisponible");
    sayOnTerminal("fenetre : affichage indisponible (DISPLAY, WAYLAND_DISPLAY)");
    logMessage("fin");
    logClose();
    return 1;
  }

  MainWindow window(dataDir / "fenetre.bin");
  window.show();
  instance.listenForPresent([&window] { window.present(); });
  // A session ending (SIGTERM, SIGHUP) or Ctrl+C closes the window like its title bar does.
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signalNumber, [](gpointer data) -> gboolean {
      static_cast<MainWindow*>(data)->requestClose();
      return G_SOURCE_CONTINUE;
    }, &window);
  }

  // Work reaches the window through its queue on the main loop, only while it is open.
  const UiQueue ui = window.ui();
  WebHost* page = nullptr;  // made after the services it is given
  HostParts parts;
  parts.video.frames = &window.video().frames();
  parts.video.setVisible = [ui, &window](bool visible) {
    ui.post([&window, visible] { window.video().setShown(visible); });
  };
  parts.notifier = std::make_shared<DesktopDownloadNotifier>([&window] { return window.isForeground(); });
  parts.exeDir = exeDir;
  parts.dataDir = dataDir;
  parts.postToPageNow = [&page](const std::string& json) {
    if (page != nullptr) page->postJson(json);
  };
  HostedServices<MainWindow> hosted(window, std::move(parts));
  ShellServices& services = hosted.services();

  // The desktop's media controls.
  MprisHooks mprisHooks;
  mprisHooks.request = [&services](const MediaRequest& request) { services.mediaRequest(request); };
  mprisHooks.raise = [&window] { window.present(); };
  mprisHooks.quit = [&window] { window.requestClose(); };
  mprisHooks.artAddress = [webDir](const std::string& address) {
    return artAddressForDesktop(address, appOriginPrefix(), webDir);
  };
  Mpris mpris(sessionBusIfPresent(), services.media(), std::move(mprisHooks));

  WebHostSetup webSetup;
  webSetup.webDir = webDir;
  webSetup.dataDir = dataDir;
  webSetup.debugMode = settings.debugMode;
  webSetup.remoteInspector = !settings.cdpPort.empty();
  webSetup.playlist = settings.playlist;
  webSetup.pageScript = pageScriptFor(kAppHost, kShellVersion, services.updaterAvailable());
  webSetup.bridge = &services.bridge();
  webSetup.window = &window;
  webSetup.pageRelay = &services.pageRelay();
  WebHost web(std::move(webSetup));
  page = &web;
  window.setPage(&web);
  web.start();

  gtk_main();

  services.stop();
  logClose();
  return 0;
}

}  // namespace
}  // namespace ixo::gtkhost

int main(int argc, char** argv) {
  // glibc gives threads heaps of their own, up to eight per core, and keeps what is freed in
  // each. Every stream brings new decoder threads, so zapping kept the shell's memory climbing
  // (a soak: 422 -> 476 MiB over four minutes; with two heaps 265 -> 274 MiB).
  mallopt(M_ARENA_MAX, 2);
  return ixo::gtkhost::runShell(argc, argv);
}
