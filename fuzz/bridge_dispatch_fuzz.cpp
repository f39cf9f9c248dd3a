// Feeds arbitrary page messages through the whole bridge path: origin check, splitting,
// percent-decoding, number reading, the command table, and the window logic behind it
// (video area, fullscreen decisions, geom event), and the media session that follows the player
// commands (each line is also handed to it as a player event, and every desktop request is
// decided). Checks the window flags and the media session stay consistent.
//
// Input: byte 0 holds options (bit 0: player ready, bit 1: the source is taken from the input up
// to the first NUL instead of the application's own address); the rest is one message per line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/media_session.h"
#include "shell/window_logic.h"
#include "web/bridge.h"
#include "web/geom_event.h"

namespace {

constexpr std::string_view kPrefix = "https://app.ixotv.invalid/";

void require(bool condition) {
  if (!condition) std::abort();
}

class FuzzTarget : public ixo::BridgeTarget {
 public:
  bool ready = true;
  ixo::ShellWindowLogic window;
  ixo::MediaSession media;

  bool playerReady() const override { return ready; }
  void playerLoad(const std::string&, const std::string& kind, std::int64_t) override { media.onLoad(kind); }
  void playerPlay() override {}
  void playerPause() override {}
  void playerStop() override { media.onStop(); }
  void playerSeek(std::int64_t ms) override { media.onSeekRequested(ms); }
  void playerSetRate(float) override {}
  void playerSetFill(bool, std::int32_t, std::int32_t) override {}
  void playerSelectAudio(std::int32_t) override {}
  void playerSelectText(std::int32_t) override {}
  void playerSetSubtitle(const std::string&, const std::string&, const std::string&) override {}
  void playerSetSubtitleScale(float) override {}
  void playerSetBufferLevel(const std::string&) override {}
  void playerStats() override {}
  void playerNowPlaying(const ixo::NowPlaying& info) override { media.onNowPlaying(info); }
  void setVideoActive(bool on) override { run(window.setVideoActive(on)); }
  void applyVideoRect(double x, double y, double w, double h) override { run(window.applyVideoRect(x, y, w, h)); }
  void toggleFullscreenByUser() override { run(window.toggleFullscreenByUser()); }
  void requestClose() override {}
  void sendGeom() override {
    ixo::GeomInfo geom;
    const ixo::Rect r = window.videoSurfaceRect(1280, 720);
    geom.x = r.left;
    geom.y = r.top;
    geom.w = r.width();
    geom.h = r.height();
    geom.cw = 1280;
    geom.ch = 720;
    geom.videoRectW = window.videoRect().w;
    require(ixo::formatGeomEvent(geom).size() < 320);
  }
  void downloadsPostList() override {}
  void downloadsStart(std::int64_t, const std::string&, const std::string&, const std::string&) override {}
  void downloadsRemove(std::int64_t) override {}
  void movieHashRequest(const std::string&, std::int64_t) override {}
  void updateInstall(const std::string&, const std::string&) override {}

  void checkInvariants() const {
    require(!window.autoFullscreen() || window.fullscreen());
    require(!window.userWindowed() || window.videoActive());
    const ixo::VideoRect& v = window.videoRect();
    require(v == ixo::VideoRect{} || ixo::isValidVideoRect(v));
    const ixo::Rect r = window.videoSurfaceRect(1280, 720);
    require(r.left >= 0 && r.top >= 0 && r.right <= 1282 && r.bottom <= 722);

    require(media.positionUs() >= 0 && media.lengthUs() >= 0);
    require(!media.canSeek() || (media.hasTrack() && !media.live() && media.lengthUs() > 0));
    require(media.hasTrack() || media.status() == ixo::PlaybackStatus::Stopped);
    using C = ixo::MediaCommand;
    for (C command : {C::Play, C::Pause, C::PlayPause, C::Stop, C::Next, C::Previous, C::SeekBy, C::SetPosition}) {
      for (std::int64_t us : {std::int64_t{-1}, std::int64_t{0}, media.positionUs(), INT64_MAX / 2}) {
        for (const ixo::MediaAction& action : media.decide({command, us, media.trackId()})) {
          require(action.kind != ixo::MediaActionKind::PlayerSeek || (action.ms >= 0 && action.ms * 1000 <= media.lengthUs()));
        }
      }
    }
  }

 private:
  // Timers fire right away in this model, so every decision path runs.
  void run(const ixo::WindowActions& actions) {
    for (const ixo::WindowAction& action : actions) {
      if (action.kind == ixo::WindowActionKind::StartTimer && depth_ < 2) {
        ++depth_;
        run(action.timer == ixo::WindowTimer::FullscreenCheck ? window.onFullscreenCheckTimer()
                                                              : window.onVideoRevealTimer());
        --depth_;
      }
    }
  }
  int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzTarget target;
  target.ready = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view source = "https://app.ixotv.invalid/index.html";
  if (data[0] & 2) {
    const std::size_t nul = rest.find('\0');
    source = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
  }
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    ixo::dispatchBridgeMessage({source, rest.substr(0, end)}, kPrefix, target);
    target.media.onPlayerEvent(rest.substr(0, end));
    target.checkInvariants();
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return 0;
}
