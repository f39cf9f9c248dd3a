// The bridge target of both hosts: the player, download, movie-hash and update commands
// forwarded to their components, and the window commands to the host's BridgeWindow. UI thread
// only, like the dispatcher that calls it.
//
// It also keeps the media session up to date with the page's commands and carries out the
// requests of the desktop's media controls (mediaRequest) with the same operations.
#pragma once
#include "common/event_poster.h"
#include "web/bridge_target.h"

namespace ixo {

class DownloadManager;
class MovieHash;
class Player;
class Updater;

struct BridgeComponents {
  Player* player = nullptr;            // used only while playerReady
  bool playerReady = false;
  DownloadManager* downloads = nullptr;
  MovieHash* movieHash = nullptr;
  Updater* updater = nullptr;          // none: "updInstall" is ignored
  EventPoster poster;                  // the "media" event
  MediaSession* media = nullptr;       // none: no media controls
};

// The window commands, carried out by each host on its window and page (see BridgeTarget).
class BridgeWindow {
 public:
  virtual ~BridgeWindow() = default;
  virtual void setVideoActive(bool on) = 0;
  virtual void applyVideoRect(double x, double y, double w, double h) = 0;
  virtual void toggleFullscreenByUser() = 0;
  virtual void requestClose() = 0;
  virtual void sendGeom() = 0;
};

class ComponentBridge final : public BridgeTarget {
 public:
  // window must outlive the bridge.
  ComponentBridge(BridgeComponents components, BridgeWindow& window)
      : components_(std::move(components)), window_(window) {}

  bool playerReady() const override { return components_.playerReady; }
  void playerLoad(const std::string& url, const std::string& kind, std::int64_t startMs) override;
  void playerPlay() override;
  void playerPause() override;
  void playerStop() override;
  void playerSeek(std::int64_t ms) override;
  void playerSetRate(float rate) override;
  void playerSetFill(bool on, std::int32_t w, std::int32_t h) override;
  void playerSelectAudio(std::int32_t index) override;
  void playerSelectText(std::int32_t index) override;
  void playerSetSubtitle(const std::string& vtt, const std::string& label, const std::string& lang) override;
  void playerSetSubtitleScale(float scale) override;
  void playerSetBufferLevel(const std::string& level) override;
  void playerStats() override;
  void playerNowPlaying(const NowPlaying& info) override;

  void downloadsPostList() override;
  void downloadsStart(std::int64_t id, const std::string& url, const std::string& title,
                      const std::string& fileName) override;
  void downloadsRemove(std::int64_t id) override;
  void movieHashRequest(const std::string& url, std::int64_t reqId) override;
  void updateInstall(const std::string& url, const std::string& sha256) override;

  void setVideoActive(bool on) override { window_.setVideoActive(on); }
  void applyVideoRect(double x, double y, double w, double h) override { window_.applyVideoRect(x, y, w, h); }
  void toggleFullscreenByUser() override { window_.toggleFullscreenByUser(); }
  void requestClose() override { window_.requestClose(); }
  void sendGeom() override { window_.sendGeom(); }

  // A request of the desktop's media controls (MPRIS, media keys): what the media session
  // decides, done like the page's own commands; next / previous / stop also reach the page as
  // a "media" event. Nothing while the player is not ready. False when nothing was done (the
  // host may then leave the key to the system).
  bool mediaRequest(const MediaRequest& request);

 private:
  BridgeComponents components_;
  BridgeWindow& window_;
};

}  // namespace ixo
