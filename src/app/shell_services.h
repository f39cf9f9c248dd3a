// The shell's native services, built, started and stopped in one place for both hosts: the
// video relay, the downloads, the player, the updater, the page relay and the bridge that
// forwards the page's commands to them.
//
// Start order (each part needs the ones before it): video relay (the player reads through it),
// downloads, player, updater, page relay, bridge. stop() runs after the host's message loop has
// ended and while the host's window object still exists: the page relay, the movie hash and the
// updater (the bridge's workers), the player, the downloads, then the download notices' threads
// and the video relay; each part's threads have ended when it returns, and "fin" is written
// last. The failure lines ("relais video indisponible ...", "lecteur
// indisponible ...", "relais de page indisponible") are written here, once for both hosts.
//
// The media session (what plays, for the desktop's media controls) follows the bridge's commands
// and the page events the host delivers.
//
// Threads: start() and stop() on the UI thread; the parts post to the page only through the
// host's poster.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "common/event_poster.h"
#include "common/ui_queue.h"
#include "downloads/download_manager.h"
#include "moviehash/movie_hash.h"
#include "player/player.h"
#include "relay/video_relay.h"
#include "relay/web_relay.h"
#include "shell/media_session.h"
#include "shell/window_hooks.h"
#include "updater/updater.h"
#include "app/component_bridge.h"

namespace ixo {

class DownloadNotifier;

// What the host gives the services. The poster and the notifier may be called from any thread
// until stop() returns; closeWindow runs on the UI thread, posted through ui, so that a thread
// that outlives the window (the updater's delayed close) never reaches it.
struct ShellHost {
  UiQueue ui;                                  // the main window's queue (common/ui_queue.h)
  EventPoster poster;                          // page events to the UI thread
  VideoOutput video;                           // where the player draws
  std::shared_ptr<DownloadNotifier> notifier;  // the notice of a finished download
  std::function<void()> closeWindow;           // closes like the title bar (the updater's close)
  BridgeWindow* window = nullptr;              // the bridge's window commands
  std::filesystem::path exeDir;                // the installation folder
  std::filesystem::path dataDir;               // the per-user data folder
};

class ShellServices final : public WindowHooks {
 public:
  explicit ShellServices(ShellHost host);
  ~ShellServices();  // stops when still started
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  void start();
  // Idempotent: only the first call after start() stops anything and writes "fin".
  void stop();

  // Valid after start().
  BridgeTarget& bridge() { return *bridge_; }
  Player& player() { return player_; }
  WebRelay& pageRelay() { return pageRelay_; }
  bool playerReady() const { return playerReady_; }
  // The main window's hooks.
  void setVideoHidden(bool hidden) override;
  void shutdownPlayer() override { player_.shutdown(); }
  void pageEvent(const std::string& json) override { media_.onPlayerEvent(json); }
  bool mediaRequest(const MediaRequest& request) override { return bridge_ && bridge_->mediaRequest(request); }
  // What plays, for the desktop's media controls (MPRIS on Linux).
  MediaSession& media() { return media_; }

  // "__MAJ__" of the page script: the page may offer updates.
  bool updaterAvailable() const { return Updater::available(host_.exeDir); }

 private:
  ShellHost host_;
  VideoRelay videoRelay_;
  DownloadManager downloads_;
  MovieHash movieHash_;
  Player player_;
  std::unique_ptr<Updater> updater_;
  WebRelay pageRelay_;
  MediaSession media_;
  std::unique_ptr<ComponentBridge> bridge_;
  bool playerReady_ = false;
  bool started_ = false;
};

}  // namespace ixo
