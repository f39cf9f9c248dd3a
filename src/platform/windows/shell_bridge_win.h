// The bridge's view of the Windows shell: each command of the page goes to the player, the main
// window, the download manager, the movie hash or the updater. UI thread only.
#pragma once
#include <functional>
#include <string>

#include "common/event_poster.h"
#include "web/bridge_target.h"

namespace ixo {
class DownloadManager;
class Player;
class Updater;
}  // namespace ixo

namespace ixo::winhost {

class MainWindow;

struct ShellParts {
  Player* player = nullptr;
  bool playerReady = false;
  MainWindow* window = nullptr;
  DownloadManager* downloads = nullptr;
  Updater* updater = nullptr;                     // none: "updInstall" is ignored
  EventPoster poster;                             // the movie hash's answers
  std::function<void(const std::string&)> postJsonNow;  // to the page at once (UI thread), for "geom"
};

class ShellBridge final : public BridgeTarget {
 public:
  explicit ShellBridge(ShellParts parts) : parts_(std::move(parts)) {}

  bool playerReady() const override { return parts_.playerReady; }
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

  void setVideoActive(bool on) override;
  void applyVideoRect(double x, double y, double w, double h) override;
  void toggleFullscreenByUser() override;
  void requestClose() override;
  void sendGeom() override;

  void downloadsPostList() override;
  void downloadsStart(std::int64_t id, const std::string& url, const std::string& title,
                      const std::string& fileName) override;
  void downloadsRemove(std::int64_t id) override;
  void movieHashRequest(const std::string& url, std::int64_t reqId) override;
  void updateInstall(const std::string& url, const std::string& sha256) override;

 private:
  ShellParts parts_;
};

}  // namespace ixo::winhost
