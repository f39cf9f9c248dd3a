// libVLC's events and the periodic poll, turned into the page's "state", "progress", "error"
// and "ended" events.
#include <algorithm>
#include <string>

#include "common/json.h"
#include "common/redact.h"
#include "player/frame_buffer.h"
#include "player/player_impl.h"
#include "player/player_rules.h"

namespace ixo {
namespace {

constexpr std::uint64_t kTracksDelayMs = 150;
constexpr std::uint64_t kResumeGiveUpMs = 8000;
constexpr std::int64_t kResumeMarginMs = 3000;
constexpr std::uint64_t kWatchdogMs = 15000;
constexpr libvlc_time_t kAudioOnlyStartMs = 600;
constexpr std::uint64_t kGeometryRetryForMs = 1500;

}  // namespace

void PlayerImpl::onVlc(const libvlc_event_t* event, void* data) {
  auto* self = static_cast<PlayerImpl*>(data);
  VlcEvent copy;
  copy.generation = self->generation_.load();
  copy.type = event->type;
  switch (event->type) {
    case libvlc_MediaPlayerBuffering:
      copy.cache = event->u.media_player_buffering.new_cache;
      break;
    case libvlc_MediaPlayerVout:
      copy.voutCount = event->u.media_player_vout.new_count;
      break;
    case libvlc_MediaPlayerESAdded:
    case libvlc_MediaPlayerESDeleted:
    case libvlc_MediaPlayerESSelected:
      copy.trackType = event->u.media_player_es_changed.i_type;
      copy.trackId = event->u.media_player_es_changed.i_id;
      break;
    default:
      break;
  }
  self->enqueue([self, copy] { self->handleEvent(copy); });
}

void PlayerImpl::handleEvent(const VlcEvent& event) {
  // An older stream's event; while a stop runs, the stream to come has not started yet.
  if (event.generation != generation_.load() || !loaded_ || stopping_) return;
  switch (event.type) {
    case libvlc_MediaPlayerOpening:
      if (!started_) sendState(true, false);
      break;
    case libvlc_MediaPlayerBuffering:
      if (!started_) break;
      // A paused stream stays paused while it buffers (after a seek): it plays only when asked.
      if (event.cache < 100.0F && !buffering_) sendState(true, paused_);
      else if (event.cache >= 100.0F && buffering_) sendState(false, paused_);
      break;
    case libvlc_MediaPlayerPlaying:
      notePaused(false);
      if (started_) sendState(false, false);
      break;
    case libvlc_MediaPlayerPaused:
      sendState(false, true);
      break;
    case libvlc_MediaPlayerEndReached: {
      logPictureCounts();
      const int status = relayStatus();
      if (started_) postEvent("ended", "{}");
      else if (status >= 400) sendError(2, "HTTP " + std::to_string(status) + " du fournisseur");
      else sendEmptyStream("reponse vide du serveur");
      break;
    }
    case libvlc_MediaPlayerEncounteredError:
      handleError();
      break;
    case libvlc_MediaPlayerLengthChanged:
      sendProgress();
      break;
    case libvlc_MediaPlayerVout:
      // Before the picture is first shown. A demuxer's track may learn the sample aspect ratio
      // from the decoder a moment after the output opens: the worker asks again shortly.
      if (event.voutCount > 0 && !updateFrameGeometry())
        geometryRetryUntil_ = now() + kGeometryRetryForMs;
      if (event.voutCount > 0 && !started_) {
        if (resumeRuleHolds()) markStarted();
        else voutPending_ = true;
      }
      break;
    case libvlc_MediaPlayerESAdded:
      if (event.trackType == libvlc_track_text && awaitingExternal_ &&
          std::find(spuIdsBeforeExternal_.begin(), spuIdsBeforeExternal_.end(), event.trackId) ==
              spuIdsBeforeExternal_.end()) {
        externalSpuId_ = event.trackId;
        awaitingExternal_ = false;
        vlc_.libvlc_video_set_spu(mediaPlayer_, event.trackId);
      }
      // The video track's size, before its decoder opens the video output.
      if (event.trackType == libvlc_track_video) updateFrameGeometry();
      [[fallthrough]];
    case libvlc_MediaPlayerESDeleted:
    case libvlc_MediaPlayerESSelected:
      tracksDirty_ = true;
      tracksDueTick_ = now() + kTracksDelayMs;
      break;
    default:
      break;
  }
}

void PlayerImpl::handleError() {
  const std::string message = logFilter_.lastError();
  const int status = relayStatus();
  if (status >= 400) {
    sendError(2, "HTTP " + std::to_string(status) + " du fournisseur");
  } else if (status == -2) {
    sendEmptyStream("reponse vide du serveur");
  } else if (status < 0) {
    sendError(2, "fournisseur injoignable");
  } else {
    const std::string text = message.empty() ? std::string("erreur de lecture") : message;
    sendError(classifyVlcError(message), "VLC : " + redactUrls(text));
  }
}

bool PlayerImpl::resumeRuleHolds() {
  if (resumeMs_ <= 0) return true;
  if (now() - loadTick_ > kResumeGiveUpMs) return true;
  return vlc_.libvlc_media_player_get_time(mediaPlayer_) >= resumeMs_ - kResumeMarginMs;
}

void PlayerImpl::markStarted() {
  started_ = true;
  voutPending_ = false;
  videoOut_ = true;
  applyVideoVisibility();
  sendState(false, false);
  tracksDirty_ = true;
  tracksDueTick_ = now();
}

void PlayerImpl::poll() {
  if (!loaded_ || stopping_) return;
  const std::uint64_t tick = now();
  const libvlc_state_t state = vlc_.libvlc_media_player_get_state(mediaPlayer_);
  updateFrameGeometry();
  if (!started_ && voutPending_ && resumeRuleHolds()) markStarted();
  if (state == libvlc_Playing && !started_ &&
      vlc_.libvlc_media_player_get_time(mediaPlayer_) > kAudioOnlyStartMs &&
      vlc_.libvlc_video_get_track_count(mediaPlayer_) <= 0 && resumeRuleHolds()) {
    markStarted();  // a stream without video
  }
  // The watchdog's guess never replaces an error already told for this stream.
  if (!started_ && !errorReported_ && tick - loadTick_ > kWatchdogMs) {
    sendEmptyStream("aucune image apres 15000ms");
  }
  if (tracksDirty_ && tick >= tracksDueTick_) {
    tracksDirty_ = false;
    sendTracks();
  }
  if (state == libvlc_Playing || state == libvlc_Paused) sendProgress();
}

// What the frame sink needs beside the pixels: the visible size and the sample aspect ratio.
// Read on the Vout event, shortly after it while the ratio is unknown, and at each poll (a
// stream may change it). Returns true when the ratio is known.
bool PlayerImpl::updateFrameGeometry() {
  FrameBuffer* frames = setup_.video.frames;
  if (frames == nullptr) return true;  // nothing to tell: no reason to ask again
  unsigned width = 0;
  unsigned height = 0;
  if (vlc_.libvlc_video_get_size(mediaPlayer_, 0, &width, &height) == 0)
    frames->setVisibleSize(width, height);
  unsigned num = 0;
  unsigned den = 0;
  unsigned shownWidth = 0;
  unsigned shownHeight = 0;
  if (!videoTrackGeometry(num, den, shownWidth, shownHeight)) return false;
  frames->setSampleAspect(num, den);
  frames->setPictureSize(shownWidth, shownHeight);
  return num != 0 && den != 0;
}

void PlayerImpl::retryFrameGeometry() {
  if (geometryRetryUntil_ == 0 || stopping_) return;
  if (!loaded_ || updateFrameGeometry() || now() >= geometryRetryUntil_) geometryRetryUntil_ = 0;
}

void PlayerImpl::sendState(bool buffering, bool paused) {
  buffering_ = buffering;
  notePaused(paused);
  postEvent("state", std::string("{\"buffering\":") + (buffering ? "true" : "false") +
                         ",\"paused\":" + (paused ? "true" : "false") + "}");
}

void PlayerImpl::notePaused(bool paused) {
  paused_ = paused;
  if (setup_.video.frames != nullptr) setup_.video.frames->setPaused(paused);
}

void PlayerImpl::sendProgress() {
  if (!loaded_) return;
  if (resumeMs_ > 0 && !resumeRuleHolds()) return;  // still on the way to the resume position
  const libvlc_time_t time = std::max<libvlc_time_t>(vlc_.libvlc_media_player_get_time(mediaPlayer_), 0);
  const libvlc_time_t length = vlc_.libvlc_media_player_get_length(mediaPlayer_);
  double duration = static_cast<double>(length) / 1000.0;
  if ((kind_ == "live" && vlc_.libvlc_media_player_is_seekable(mediaPlayer_) == 0) || length <= 0)
    duration = 0.0;
  postEvent("progress", progressPayload(static_cast<double>(time) / 1000.0, duration));
}

// Only an address the relay wrapped has a relay status: a direct address may hold "/r/<n>" too.
int PlayerImpl::relayStatus() const {
  return relayed_ && setup_.relay.relayStatus ? setup_.relay.relayStatus(mrl_) : 0;
}

void PlayerImpl::sendError(int code, const std::string& message) {
  errorReported_ = true;
  postEvent("error", "{\"code\":" + std::to_string(code) + ",\"message\":" + jsonQuote(message) +
                         "}");
}

void PlayerImpl::sendEmptyStream(const std::string& reason) {
  if (emptyReported_) return;
  emptyReported_ = true;
  sendError(2, "EMPTY_STREAM : " + reason);
}

void PlayerImpl::setSubTextScaleVariable() {
  VlcValue value{};
  value.i_int = subTextScale_;
  vlc_.var_SetChecked(mediaPlayer_, "sub-text-scale", kVlcVarInteger, value);
}

}  // namespace ixo
