// Playback controls: the task bodies of load, play, pause, stop, seek, rate, fill, volume,
// buffer level and subtitle scale.
#include <algorithm>

#include "player/frame_buffer.h"
#include "player/player_impl.h"
#include "player/player_rules.h"

namespace ixo {

void PlayerImpl::load(const std::string& url, const std::string& kind, std::int64_t startMs) {
  if (loaded_) logPictureCounts();  // the video before this one ends here
  mrl_ = goesThroughRelay(url) && setup_.relay.wrapUrl ? setup_.relay.wrapUrl(url) : url;
  relayed_ = mrl_ != url;  // the relay returns the address unchanged when it does not run
  libvlc_media_t* media =
      isPlayableAddress(mrl_) ? vlc_.libvlc_media_new_location(instance_, mrl_.c_str()) : nullptr;
  if (media == nullptr) {
    sendError(4, "adresse refusee par VLC");
    return;
  }
  vlc_.libvlc_media_add_option(media, networkCachingOption(bufferLevel_).c_str());
  const std::string startTime = startTimeOption(startMs);
  if (!startTime.empty()) vlc_.libvlc_media_add_option(media, startTime.c_str());

  generation_.fetch_add(1);
  kind_ = kind;
  loaded_ = true;
  started_ = false;
  emptyReported_ = false;
  errorReported_ = false;
  buffering_ = true;
  notePaused(false);
  loadTick_ = now();
  tracksDirty_ = false;
  externalSpuId_ = -1;
  awaitingExternal_ = false;
  fps_ = -1.0F;
  geometryRetryUntil_ = 0;
  resumeMs_ = startMs;
  voutPending_ = false;
  audioIds_.clear();
  textIds_.clear();
  dropHeldStreamTasks();
  if (pendingMedia_ != nullptr) vlc_.libvlc_media_release(pendingMedia_);  // never started
  pendingMedia_ = media;
  if (inputOpen_ || stopping_) {
    // libVLC first lets go of the previous stream, off the worker; this one starts after, and
    // until then the surface stays hidden (no late picture of the previous stream).
    if (videoOut_.exchange(false)) applyVideoVisibility();
    stopInput();
    return;
  }
  startPendingMedia();
}

void PlayerImpl::play() {
  if (!loaded_ || holdWhileStopping([this] { play(); }, true)) return;
  if (vlc_.libvlc_media_player_get_state(mediaPlayer_) == libvlc_Paused)
    vlc_.libvlc_media_player_set_pause(mediaPlayer_, 0);
  else
    vlc_.libvlc_media_player_play(mediaPlayer_);
}

void PlayerImpl::pause() {
  if (!loaded_ || holdWhileStopping([this] { pause(); }, true)) return;
  vlc_.libvlc_media_player_set_pause(mediaPlayer_, 1);
}

void PlayerImpl::stop() {
  generation_.fetch_add(1);  // the stop's own events and late ones are ignored
  if (loaded_) logPictureCounts();
  loaded_ = false;
  resumeMs_ = 0;
  voutPending_ = false;
  videoOut_ = false;
  applyVideoVisibility();
  dropHeldStreamTasks();
  if (pendingMedia_ != nullptr) {  // a load still waiting for the previous stream to stop
    vlc_.libvlc_media_release(pendingMedia_);
    pendingMedia_ = nullptr;
  }
  stopInput();
}

void PlayerImpl::seek(std::int64_t ms) {
  if (!loaded_ || holdWhileStopping([this, ms] { seek(ms); }, true)) return;
  if (vlc_.libvlc_media_player_is_seekable(mediaPlayer_) == 0) return;
  vlc_.libvlc_media_player_set_time(mediaPlayer_, std::max<std::int64_t>(ms, 0));
  sendProgress();
}

void PlayerImpl::setRate(float rate) {
  if (!loaded_ || holdWhileStopping([this, rate] { setRate(rate); }, true)) return;
  vlc_.libvlc_media_player_set_rate(mediaPlayer_, rate);
}

void PlayerImpl::setFill(bool on, std::int32_t w, std::int32_t h) {
  if (mediaPlayer_ == nullptr || holdWhileStopping([=, this] { setFill(on, w, h); }, false)) return;
  const std::string geometry = cropGeometry(on, w, h);
  vlc_.libvlc_video_set_crop_geometry(mediaPlayer_, geometry.empty() ? nullptr : geometry.c_str());
  if (setup_.video.frames != nullptr) {  // frames through callbacks come uncropped
    const bool crop = !geometry.empty();
    setup_.video.frames->setCropAspect(crop ? static_cast<unsigned>(w) : 0,
                                       crop ? static_cast<unsigned>(h) : 0);
  }
}

void PlayerImpl::setVolume(float level) {
  if (holdWhileStopping([this, level] { setVolume(level); }, false)) return;
  vlc_.libvlc_audio_set_volume(mediaPlayer_, volumePercent(level));
}

void PlayerImpl::setBufferLevel(const std::string& level) { bufferLevel_ = level; }

void PlayerImpl::setSubtitleScale(float scale) {
  subTextScale_ = subtitleTextScale(scale);
  if (mediaPlayer_ != nullptr) setSubTextScaleVariable();
}

}  // namespace ixo
