// The "tracks" event (audio and subtitle menus, frame rate) and track selection.
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "common/log.h"
#include "player/player_impl.h"
#include "player/player_rules.h"
#include "player/track_labels.h"

namespace ixo {
namespace {

// Ids of a libVLC description list; every entry, or only those >= 0.
std::vector<std::int32_t> descriptionIds(const libvlc_track_description_t* list, bool all) {
  // A null list skips the loop and gives an empty vector, so callers check for null only before
  // releasing the list.
  std::vector<std::int32_t> ids;
  for (const auto* d = list; d != nullptr; d = d->p_next) {
    if (all || d->i_id >= 0) ids.push_back(d->i_id);
  }
  return ids;
}

}  // namespace

// Rebuilds audioIds_ and textIds_ together with the menus it posts. The "index" of each listed
// track is its position in those vectors, which selectAudio and selectText later turn back into a
// libVLC id.
void PlayerImpl::sendTracks() {
  libvlc_media_t* media = vlc_.libvlc_media_player_get_media(mediaPlayer_);
  if (media == nullptr) return;
  libvlc_media_track_t** tracks = nullptr;
  const unsigned count = vlc_.libvlc_media_tracks_get(media, &tracks);
  const int currentAudio = vlc_.libvlc_audio_get_track(mediaPlayer_);
  const int currentSpu = vlc_.libvlc_video_get_spu(mediaPlayer_);
  libvlc_track_description_t* audioDesc = vlc_.libvlc_audio_get_track_description(mediaPlayer_);
  libvlc_track_description_t* spuDesc = vlc_.libvlc_video_get_spu_description(mediaPlayer_);
  // The ids are copied out so that both lists can be released at once. Dropping negative ids
  // removes libVLC's "disable" entry, which matches no track of the media.
  const std::vector<std::int32_t> audioDescIds = descriptionIds(audioDesc, false);
  const std::vector<std::int32_t> spuDescIds = descriptionIds(spuDesc, false);
  if (audioDesc != nullptr) vlc_.libvlc_track_description_list_release(audioDesc);
  if (spuDesc != nullptr) vlc_.libvlc_track_description_list_release(spuDesc);

  audioIds_.clear();
  textIds_.clear();
  std::string audio;
  std::string text;
  bool textActive = false;
  std::size_t audioSeen = 0;
  std::size_t textSeen = 0;
  for (unsigned i = 0; i < count; ++i) {
    const libvlc_media_track_t* track = tracks[i];
    TrackInfo info;
    info.language = track->psz_language != nullptr ? track->psz_language : "";
    info.description = track->psz_description != nullptr ? track->psz_description : "";
    info.codec = track->i_codec;
    if (track->i_type == libvlc_track_video) {
      // A zero denominator means no known rate; fps_ then keeps its earlier value. A rate of
      // 30000/1001 is posted as 29.970.
      if (track->video != nullptr && track->video->i_frame_rate_den != 0)
        fps_ = static_cast<float>(track->video->i_frame_rate_num) /
               static_cast<float>(track->video->i_frame_rate_den);
    } else if (track->i_type == libvlc_track_audio) {
      // The n-th audio track of the media takes the n-th id the player offers, because the two may
      // be numbered differently. With media ids 0 and 1 and player ids -1, 1 and 2, the tracks get
      // 1 and 2. The media's own id serves only when the player lists fewer.
      const std::int32_t id =
          audioSeen < audioDescIds.size() ? audioDescIds[audioSeen] : track->i_id;
      ++audioSeen;
      if (track->audio != nullptr) info.channels = static_cast<int>(track->audio->i_channels);
      const int index = static_cast<int>(audioIds_.size());
      if (!audio.empty()) audio += ',';
      audio += "{\"index\":" + std::to_string(index) +
               ",\"label\":" + jsonQuote(audioTrackLabel(info, index)) +
               ",\"language\":" + jsonQuote(info.language) +
               ",\"active\":" + (id == currentAudio ? "true" : "false") + "}";
      audioIds_.push_back(id);
    } else if (track->i_type == libvlc_track_text) {
      const std::int32_t id = textSeen < spuDescIds.size() ? spuDescIds[textSeen] : track->i_id;
      ++textSeen;  // the added subtitle counts here even though it is not listed
      // Skipping before the push keeps textIds_ in step with the menu: player ids 3, 4 and 5 with
      // 4 added externally give index 0 for 3 and index 1 for 5.
      if (id == externalSpuId_) continue;
      const int index = static_cast<int>(textIds_.size());
      const bool active = id == currentSpu;
      textActive = textActive || active;
      // The leading comma is unconditional because the fixed "Aucun" entry, index -1, comes first
      // in the array.
      text += ",{\"index\":" + std::to_string(index) +
              ",\"label\":" + jsonQuote(textTrackLabel(info, index)) +
              ",\"active\":" + (active ? "true" : "false") + "}";
      textIds_.push_back(id);
    }
  }
  // Labels and ids are already copied into strings and vectors, so nothing below points into the
  // released tracks.
  if (tracks != nullptr) vlc_.libvlc_media_tracks_release(tracks, count);
  vlc_.libvlc_media_release(media);

  const std::string fps = fixedDecimal(static_cast<double>(fps_), 3);
  // "Aucun" is active when no listed track is, which includes the time the external subtitle is
  // shown.
  postEvent("tracks", "{\"audio\":[" + audio + "],\"text\":[{\"index\":-1,\"label\":\"Aucun\"," +
                          "\"active\":" + (textActive ? "false" : "true") + "}" + text +
                          "],\"fps\":" + fps + "}");
}

// The sample aspect ratio of the video track being shown: the track with libVLC's current
// video id, else the first video track (some demuxers number the media's tracks differently
// from the player's ids). False when the media lists no video track yet.
bool PlayerImpl::videoTrackGeometry(unsigned& num, unsigned& den, unsigned& width, unsigned& height) {
  libvlc_media_t* media = vlc_.libvlc_media_player_get_media(mediaPlayer_);
  if (media == nullptr) return false;
  libvlc_media_track_t** tracks = nullptr;
  const unsigned count = vlc_.libvlc_media_tracks_get(media, &tracks);
  const int current = vlc_.libvlc_video_get_track(mediaPlayer_);
  const libvlc_video_track_t* chosen = nullptr;
  for (unsigned i = 0; i < count; ++i) {
    const libvlc_media_track_t* track = tracks[i];
    if (track->i_type != libvlc_track_video || track->video == nullptr) continue;
    // The first video track is kept as a fallback and replaced if a later one has the current id.
    // With ids 0 and 1 and a current id of 1, the second wins; with a current id of 7, the first
    // stays.
    if (chosen == nullptr || track->i_id == current) chosen = track->video;
    if (track->i_id == current) break;
  }
  // chosen points into the track array, so its values must be read before the release below.
  // Without a video track the four outputs are left untouched.
  if (chosen != nullptr) {
    num = chosen->i_sar_num;
    den = chosen->i_sar_den;
    width = chosen->i_width;
    height = chosen->i_height;
  }
  if (tracks != nullptr) vlc_.libvlc_media_tracks_release(tracks, count);
  vlc_.libvlc_media_release(media);
  return chosen != nullptr;
}

void PlayerImpl::selectAudio(std::int32_t index) {
  // While a stop runs, the command is queued for the next stream, or dropped if none is loaded.
  // The index is checked only when it runs, against the audioIds_ of that moment.
  if (holdWhileStopping([this, index] { selectAudio(index); }, true)) return;
  const int size = static_cast<int>(audioIds_.size());
  if (index < 0 || index >= size) {
    logMessage("piste audio %d inconnue (%d pistes)", index, size);
    return;
  }
  const std::int32_t id = audioIds_[static_cast<std::size_t>(index)];
  const int result = vlc_.libvlc_audio_set_track(mediaPlayer_, id);
  libvlc_track_description_t* desc = vlc_.libvlc_audio_get_track_description(mediaPlayer_);
  std::string choices;
  // The log lists every id the player offers, negative ones included, so that a refused id can be
  // compared with them.
  for (std::int32_t choice : descriptionIds(desc, true)) choices += std::to_string(choice) + " ";
  if (desc != nullptr) vlc_.libvlc_track_description_list_release(desc);
  logMessage("piste audio %d -> id %d : %s (choix de VLC : %s)", index, id,
             result == 0 ? "ok" : "refuse", choices.c_str());
}

void PlayerImpl::selectText(std::int32_t index) {
  if (holdWhileStopping([this, index] { selectText(index); }, true)) return;
  // Unlike for audio, a negative index is a valid choice: it is the "Aucun" entry and turns
  // subtitles off. An index past the end is ignored.
  if (index < 0) {
    vlc_.libvlc_video_set_spu(mediaPlayer_, -1);
  } else if (index < static_cast<std::int32_t>(textIds_.size())) {
    vlc_.libvlc_video_set_spu(mediaPlayer_, textIds_[static_cast<std::size_t>(index)]);
  }
}

}  // namespace ixo
