// The "stats" event: what libVLC has decoded and shown, and a few player settings.
#include <cstdio>

#include "common/log.h"
#include "player/frame_buffer.h"
#include "player/player_impl.h"

namespace ixo {

void PlayerImpl::sendStats() {
  if (mediaPlayer_ == nullptr) return;
  libvlc_media_stats_t stats{};
  bool ok = false;
  if (libvlc_media_t* media = vlc_.libvlc_media_player_get_media(mediaPlayer_)) {
    ok = vlc_.libvlc_media_get_stats(media, &stats) != 0;
    vlc_.libvlc_media_release(media);
  }
  // While a stop runs, the calls that ask libVLC's input would wait for it: nothing is playing,
  // so the answer is what they give without an input.
  unsigned width = 0;
  unsigned height = 0;
  if (!stopping_) vlc_.libvlc_video_get_size(mediaPlayer_, 0, &width, &height);
  const int spu = stopping_ ? -1 : vlc_.libvlc_video_get_spu(mediaPlayer_);
  const int audioTrack = stopping_ ? -1 : vlc_.libvlc_audio_get_track(mediaPlayer_);
  const libvlc_state_t state =
      stopping_ ? libvlc_Stopped : vlc_.libvlc_media_player_get_state(mediaPlayer_);
  char payload[512];
  std::snprintf(payload, sizeof payload,
                "{\"ok\":%s,\"videoDecoded\":%d,\"displayed\":%d,\"lostPictures\":%d,"
                "\"audioDecoded\":%d,\"audioPlayed\":%d,\"audioLost\":%d,\"inputKbps\":%.0f,"
                "\"width\":%u,\"height\":%u,\"state\":%d,\"spu\":%d,\"audioTrack\":%d,"
                "\"subScale\":%d,\"volume\":%d}",
                ok ? "true" : "false", stats.i_decoded_video, stats.i_displayed_pictures,
                stats.i_lost_pictures, stats.i_decoded_audio, stats.i_played_abuffers,
                stats.i_lost_abuffers, static_cast<double>(stats.f_input_bitrate) * 8000.0,
                width, height, static_cast<int>(state),
                spu, audioTrack,
                subTextScale_, vlc_.libvlc_audio_get_volume(mediaPlayer_));
  postEvent("stats", payload);
}

// One line per video when it ends (end of the stream, stop, next load, shutdown): the frames
// the host was given, painted and skipped, beside the pictures libVLC itself lost.
void PlayerImpl::logPictureCounts() {
  FrameBuffer* frames = setup_.video.frames;
  if (frames == nullptr) return;
  const PictureCounts counts = frames->takePictureCounts();
  if (counts.published == 0) return;
  libvlc_media_stats_t stats{};
  if (libvlc_media_t* media = vlc_.libvlc_media_player_get_media(mediaPlayer_)) {
    vlc_.libvlc_media_get_stats(media, &stats);
    vlc_.libvlc_media_release(media);
  }
  logMessage("video : fin, images publiees %llu, peintes %llu, remplacees %llu, perdues %d (VLC)",
             static_cast<unsigned long long>(counts.published),
             static_cast<unsigned long long>(counts.painted),
             static_cast<unsigned long long>(counts.replaced), stats.i_lost_pictures);
}

}  // namespace ixo
