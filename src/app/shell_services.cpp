#include "app/shell_services.h"

#include "app/relay_hooks.h"
#include "common/log.h"
#include "common/shell_constants.h"
#include "downloads/download_notifier.h"

namespace ixo {

ShellServices::ShellServices(ShellHost host)
    : host_(std::move(host)), movieHash_(host_.poster, kShellUserAgent) {}

ShellServices::~ShellServices() { stop(); }

void ShellServices::start() {
  if (started_) return;
  started_ = true;

  const bool relayRunning = videoRelay_.start(kShellUserAgent);
  if (!relayRunning) logMessage("relais video indisponible : VLC lira les adresses directement");

  downloads_.init(host_.dataDir / "Telechargements", host_.poster, kShellUserAgent, host_.notifier);

  PlayerSetup playerSetup;
  playerSetup.poster = host_.poster;
  playerSetup.userAgent = kShellUserAgent;
  playerSetup.version = kShellVersion;
  playerSetup.video = host_.video;
  playerSetup.relay = relayHooksFrom(relayRunning ? &videoRelay_ : nullptr);
  playerSetup.dataDir = host_.dataDir;
  playerReady_ = player_.start(std::move(playerSetup));
  if (!playerReady_) logMessage("lecteur indisponible : libVLC n'a pas demarre");

  UpdaterHost updaterHost;
  updaterHost.poster = host_.poster;
  // Called on the update thread after a delay: only through the window's queue, so that it does
  // nothing once the window is gone.
  updaterHost.closeWindow = [ui = host_.ui, close = host_.closeWindow] { ui.post(close); };
  updaterHost.userAgent = kShellUserAgent;
  updaterHost.dataDir = host_.dataDir;
  updaterHost.exeDir = host_.exeDir;
  updater_ = std::make_unique<Updater>(std::move(updaterHost));

  WebRelay::Options relayOptions;
  relayOptions.userAgent = kShellUserAgent;
  if (!pageRelay_.start(relayOptions)) logMessage("relais de page indisponible");

  BridgeComponents components;
  components.player = &player_;
  components.playerReady = playerReady_;
  components.downloads = &downloads_;
  components.movieHash = &movieHash_;
  components.updater = updater_.get();
  components.poster = host_.poster;
  components.media = &media_;
  bridge_ = std::make_unique<ComponentBridge>(std::move(components), *host_.window);
}

void ShellServices::setVideoHidden(bool hidden) {
  if (player_.running()) player_.setVideoHidden(hidden);
}

void ShellServices::stop() {
  if (!started_) return;
  started_ = false;
  // The bridge stays (the page may still hold it until the host releases it); its workers stop
  // here. Every part below has joined its threads when it returns.
  pageRelay_.stop();
  movieHash_.stop();
  if (updater_) updater_->stop();  // a running install script keeps the install
  player_.shutdown();  // already done by the window's close; a no-op then
  downloads_.shutdown();
  if (host_.notifier) host_.notifier->close();  // no notice comes once the downloads stopped
  videoRelay_.stop();
  logMessage("fin");
}

}  // namespace ixo
