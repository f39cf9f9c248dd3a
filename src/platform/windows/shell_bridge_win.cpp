#include "platform/windows/shell_bridge_win.h"

#include <windows.h>

#include "common/shell_constants.h"
#include "downloads/download_manager.h"
#include "moviehash/movie_hash.h"
#include "platform/windows/main_window_win.h"
#include "player/player.h"
#include "updater/updater.h"
#include "web/geom_event.h"

namespace ixo::winhost {

void ShellBridge::playerLoad(const std::string& url, const std::string& kind, std::int64_t startMs) {
  parts_.player->load(url, kind, startMs);
}
void ShellBridge::playerPlay() { parts_.player->play(); }
void ShellBridge::playerPause() { parts_.player->pause(); }
void ShellBridge::playerStop() { parts_.player->stop(); }
void ShellBridge::playerSeek(std::int64_t ms) { parts_.player->seek(ms); }
void ShellBridge::playerSetRate(float rate) { parts_.player->setRate(rate); }
void ShellBridge::playerSetFill(bool on, std::int32_t w, std::int32_t h) { parts_.player->setFill(on, w, h); }
void ShellBridge::playerSelectAudio(std::int32_t index) { parts_.player->selectAudio(index); }
void ShellBridge::playerSelectText(std::int32_t index) { parts_.player->selectText(index); }
void ShellBridge::playerSetSubtitle(const std::string& vtt, const std::string& label, const std::string& lang) {
  parts_.player->setSubtitle(vtt, label, lang);
}
void ShellBridge::playerSetSubtitleScale(float scale) { parts_.player->setSubtitleScale(scale); }
void ShellBridge::playerSetBufferLevel(const std::string& level) { parts_.player->setBufferLevel(level); }
void ShellBridge::playerStats() { parts_.player->stats(); }

void ShellBridge::setVideoActive(bool on) { parts_.window->setVideoActive(on); }
void ShellBridge::applyVideoRect(double x, double y, double w, double h) { parts_.window->applyVideoRect(x, y, w, h); }
void ShellBridge::toggleFullscreenByUser() { parts_.window->toggleFullscreenByUser(); }
void ShellBridge::requestClose() { parts_.window->requestClose(); }

// The video window's rectangle in the main window's client coordinates.
void ShellBridge::sendGeom() {
  if (!parts_.postJsonNow) return;
  const HWND main = parts_.window->hwnd();
  const HWND video = parts_.window->videoHwnd();
  RECT client{}, surface{};
  GetClientRect(main, &client);
  GetWindowRect(video, &surface);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&surface), 2);
  const Rect r{surface.left, surface.top, surface.right, surface.bottom};
  parts_.postJsonNow(formatGeomEvent(
      geomFromWindow(parts_.window->logic(), r, client.right, client.bottom, IsWindowVisible(video) != FALSE)));
}

void ShellBridge::downloadsPostList() { parts_.downloads->postList(); }
void ShellBridge::downloadsStart(std::int64_t id, const std::string& url, const std::string& title,
                                 const std::string& fileName) {
  parts_.downloads->start(id, url, title, fileName);
}
void ShellBridge::downloadsRemove(std::int64_t id) { parts_.downloads->remove(id); }

void ShellBridge::movieHashRequest(const std::string& url, std::int64_t reqId) {
  MovieHash::request(parts_.poster, kShellUserAgent, url, static_cast<std::uint64_t>(reqId));
}

void ShellBridge::updateInstall(const std::string& url, const std::string& sha256) {
  if (parts_.updater) parts_.updater->startInstall(url, sha256);
}

}  // namespace ixo::winhost
