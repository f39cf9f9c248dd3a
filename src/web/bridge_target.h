// What the bridge dispatcher asks of the shell. ComponentBridge (app/component_bridge.h)
// implements it once for both hosts, forwarding to the real components: the player, the
// download manager, the movie hash and the updater, and the window commands to the host's main
// window (app/window_bridge.h), whose window logic (shell/window_logic.h) decides.
//
// Every method runs on the UI thread, called from dispatchBridgeMessage. Arguments are already
// decoded (UTF-8 text, numbers read by the bridge's number rules); missing arguments arrive as
// "" or 0. The dispatcher has already written the log line a command calls for.
#pragma once
#include <cstdint>
#include <string>

#include "shell/media_session.h"

namespace ixo {

class BridgeTarget {
 public:
  virtual ~BridgeTarget() = default;

  // True once the player started (libVLC present). While false, the dispatcher only forwards
  // dlList, dlStart, dlRemove, movieHash, updInstall, exit and fullscreen.
  virtual bool playerReady() const = 0;

  // Player operations; each only queues work for the player's thread.
  virtual void playerLoad(const std::string& url, const std::string& kind, std::int64_t startMs) = 0;
  virtual void playerPlay() = 0;
  virtual void playerPause() = 0;
  virtual void playerStop() = 0;
  virtual void playerSeek(std::int64_t ms) = 0;
  virtual void playerSetRate(float rate) = 0;
  virtual void playerSetFill(bool on, std::int32_t w, std::int32_t h) = 0;
  virtual void playerSelectAudio(std::int32_t index) = 0;
  virtual void playerSelectText(std::int32_t index) = 0;
  virtual void playerSetSubtitle(const std::string& vtt, const std::string& label,
                                 const std::string& lang) = 0;
  virtual void playerSetSubtitleScale(float scale) = 0;
  virtual void playerSetBufferLevel(const std::string& level) = 0;
  virtual void playerStats() = 0;  // answered later by a "stats" event
  // "nowPlaying": what the page plays, for the desktop's media controls.
  virtual void playerNowPlaying(const NowPlaying& info) = 0;

  // Window operations (ShellWindowLogic decides, the host carries the actions out).
  // "load" calls setVideoActive(true) before playerLoad; "stop" calls setVideoActive(false)
  // before playerStop.
  virtual void setVideoActive(bool on) = 0;
  virtual void applyVideoRect(double x, double y, double w, double h) = 0;
  virtual void toggleFullscreenByUser() = 0;
  // "exit": close the main window the way the title bar does (placement saved, player shut
  // down, then the program ends).
  virtual void requestClose() = 0;
  // "geom": read the window geometry, build the text with formatGeomEvent (web/geom_event.h)
  // and post it to the page directly (this already runs on the UI thread).
  virtual void sendGeom() = 0;

  // Downloads.
  virtual void downloadsPostList() = 0;
  virtual void downloadsStart(std::int64_t id, const std::string& url, const std::string& title,
                              const std::string& fileName) = 0;
  virtual void downloadsRemove(std::int64_t id) = 0;

  // Movie hash of a file or address; answered later by a "moviehash" event.
  virtual void movieHashRequest(const std::string& url, std::int64_t reqId) = 0;

  // Update install from an archive address with its expected SHA-256.
  virtual void updateInstall(const std::string& url, const std::string& sha256) = 0;
};

}  // namespace ixo
