// External subtitles: a WebVTT text written as an SRT file in the temporary folder and added
// to the playing stream; the new track is selected when libVLC reports it (player_events.cpp).
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/log.h"
#include "common/text.h"
#include "player/player_impl.h"
#include "player/webvtt_srt.h"

namespace ixo {
namespace {

std::string pathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return utf16ToUtf8(path.u16string());
#else
  return path.string();
#endif
}

bool isLink(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// Refuses a folder or file that is a link (planted in a shared temporary folder): the text is
// written only to the file of that name.
bool writeFile(const std::filesystem::path& path, const std::string& content) {
  if (isLink(path.parent_path()) || isLink(path)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  return !out.fail();
}

}  // namespace

void PlayerImpl::setSubtitle(const std::string& vtt) {
  if (!loaded_ || holdWhileStopping([this, vtt] { setSubtitle(vtt); }, true)) return;
  if (vtt.empty()) {
    // Turns the added subtitle off; a track of the stream the user chose is left alone.
    if (externalSpuId_ >= 0 && vlc_.libvlc_video_get_spu(mediaPlayer_) == externalSpuId_)
      vlc_.libvlc_video_set_spu(mediaPlayer_, -1);
    return;
  }
  const std::filesystem::path folder = subtitleFolder(setup_.dataDir);
  if (folder.empty()) {
    logMessage("sous-titre : aucun dossier ou ecrire");
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);  // already there: fine
  ++subtitleFileCounter_;
  const std::filesystem::path file = folder / subtitleFileName(subtitleFileCounter_);
  if (!writeFile(file, srtFileContent(vtt))) {
    logMessage("sous-titre : ecriture impossible");
    return;
  }
  libvlc_track_description_t* desc = vlc_.libvlc_video_get_spu_description(mediaPlayer_);
  spuIdsBeforeExternal_.clear();
  for (const auto* d = desc; d != nullptr; d = d->p_next) {
    if (d->i_id >= 0) spuIdsBeforeExternal_.push_back(d->i_id);
  }
  if (desc != nullptr) vlc_.libvlc_track_description_list_release(desc);
  awaitingExternal_ = true;
  const std::string uri = fileUriFromPath(pathToUtf8(file));
  vlc_.libvlc_media_player_add_slave(mediaPlayer_, libvlc_media_slave_type_subtitle, uri.c_str(),
                                     true);
}

}  // namespace ixo
