/*
 * Carries each page command to the component that does the work, and keeps the media session in
 * step with it. Load, stop and seek reach the player first and then the session, if there is one.
 * Requests from the desktop's media controls come in through mediaRequest, which runs the
 * session's decisions through these same methods, so both routes leave the same state behind. The
 * player, download and movie-hash pointers are used without a null check and must be set; the
 * updater, session and poster may be absent.
 */
#include "app/component_bridge.h"

#include "common/shell_constants.h"
#include "downloads/download_manager.h"
#include "moviehash/movie_hash.h"
#include "player/player.h"
#include "updater/updater.h"

namespace ixo {

void ComponentBridge::playerLoad(const std::string& url, const std::string& kind, std::int64_t startMs) {
  components_.player->load(url, kind, startMs);
  if (components_.media) components_.media->onLoad(kind);
}
// Play and pause are not reported to the session here; it hears of player events through
// ShellServices::pageEvent.
void ComponentBridge::playerPlay() { components_.player->play(); }
void ComponentBridge::playerPause() { components_.player->pause(); }
void ComponentBridge::playerStop() {
  components_.player->stop();
  if (components_.media) components_.media->onStop();
}
void ComponentBridge::playerSeek(std::int64_t ms) {
  components_.player->seek(ms);
  if (components_.media) components_.media->onSeekRequested(ms);
}
void ComponentBridge::playerSetRate(float rate) { components_.player->setRate(rate); }
void ComponentBridge::playerSetFill(bool on, std::int32_t w, std::int32_t h) { components_.player->setFill(on, w, h); }
void ComponentBridge::playerSelectAudio(std::int32_t index) { components_.player->selectAudio(index); }
void ComponentBridge::playerSelectText(std::int32_t index) { components_.player->selectText(index); }
void ComponentBridge::playerSetSubtitle(const std::string& vtt, const std::string& label, const std::string& lang) {
  components_.player->setSubtitle(vtt, label, lang);
}
void ComponentBridge::playerSetSubtitleScale(float scale) { components_.player->setSubtitleScale(scale); }
void ComponentBridge::playerSetBufferLevel(const std::string& level) { components_.player->setBufferLevel(level); }
void ComponentBridge::playerStats() { components_.player->stats(); }
// Touches only the session, never the player, so it does nothing without one.
void ComponentBridge::playerNowPlaying(const NowPlaying& info) {
  if (components_.media) components_.media->onNowPlaying(info);
}

void ComponentBridge::downloadsPostList() { components_.downloads->postList(); }
void ComponentBridge::downloadsStart(std::int64_t id, const std::string& url, const std::string& title,
                                     const std::string& fileName) {
  components_.downloads->start(id, url, title, fileName);
}
void ComponentBridge::downloadsRemove(std::int64_t id) { components_.downloads->remove(id); }

void ComponentBridge::movieHashRequest(const std::string& url, std::int64_t reqId) {
  // The cast wraps modulo 2^64: an id of -1 is passed on as 18446744073709551615.
  components_.movieHash->request(url, static_cast<std::uint64_t>(reqId));
}

void ComponentBridge::updateInstall(const std::string& url, const std::string& sha256) {
  if (components_.updater) components_.updater->startInstall(url, sha256);
}

bool ComponentBridge::mediaRequest(const MediaRequest& request) {
  if (!components_.playerReady || !components_.media) return false;
  // The list is held locally because the calls in the loop go back into the session through onStop
  // and onSeekRequested.
  const MediaActions actions = components_.media->decide(request);
  for (const MediaAction& action : actions) {
    switch (action.kind) {
      case MediaActionKind::PlayerPlay: playerPlay(); break;
      case MediaActionKind::PlayerPause: playerPause(); break;
      case MediaActionKind::PlayerStop:
        // Unlike the page's plain stop, this also turns the window's video mode off, before the
        // player stops.
        setVideoActive(false);
        playerStop();
        break;
      case MediaActionKind::PlayerSeek: playerSeek(action.ms); break;
      case MediaActionKind::PageEvent:
        if (components_.poster) components_.poster(mediaEventJson(action.action));
        break;
    }
  }
  return !actions.empty();
}

}  // namespace ixo
