// French labels of audio and subtitle tracks for the page's menus.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ixo {

// The French name of a language code (ISO 639-1 or 639-2, any case, region cut at "-" or "_");
// empty for unknown codes and for "und", "mis", "zxx". The code is looked up, framed by spaces,
// in each row's space-separated code list, so a run of codes of one row ("fre fra") also names it.
std::string languageName(std::string_view code);

// The codec name for a libVLC FourCC (bytes in memory order up to the first zero, trailing
// spaces removed); the FourCC text itself when it has no name.
std::string codecName(std::uint32_t fourcc);

// "mono", "stéréo", "5.1", "7.1", "<n> canaux"; empty for 0 or fewer channels.
std::string channelText(int channels);

struct TrackInfo {
  std::string language;     // libVLC's language code, may be empty
  std::string description;  // may be empty
  std::uint32_t codec = 0;
  int channels = 0;         // audio only; 0 when unknown
};

// The label of the n-th audio entry (position counts from 0), codec part included:
// "Français – Commentaire (AAC stéréo)", "Piste 1 (AAC stéréo)".
std::string audioTrackLabel(const TrackInfo& track, int position);
// The label of the n-th subtitle entry: "Anglais", "Allemand (Teletexte)", "Sous-titres 2".
std::string textTrackLabel(const TrackInfo& track, int position);

}  // namespace ixo
