/*
 * Builds the menu text of a track from its language, description, codec and channel count. Both
 * label functions try the same sources in turn: the French language name, the description, the raw
 * language code, then a numbered name. The lookups scan constant tables from the top, and the
 * first matching row answers. Nothing is kept between calls.
 */
#include "player/track_labels.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace ixo {
namespace {

constexpr const char* kDash = " \xE2\x80\x93 ";  // space, EN DASH, space

// The array size must equal the number of rows: a larger one would leave null pointers at the end,
// which languageName would turn into a std::string.
constexpr std::array<std::pair<const char*, const char*>, 40> kLanguages{{
    {"fr fre fra", "Français"},     {"en eng", "Anglais"},        {"es spa", "Espagnol"},
    {"de ger deu", "Allemand"},     {"it ita", "Italien"},        {"pt por", "Portugais"},
    {"nl dut nld", "Néerlandais"},  {"ar ara", "Arabe"},          {"tr tur", "Turc"},
    {"pl pol", "Polonais"},         {"ru rus", "Russe"},          {"uk ukr", "Ukrainien"},
    {"ro rum ron", "Roumain"},      {"el gre ell", "Grec"},       {"sv swe", "Suédois"},
    {"da dan", "Danois"},           {"no nor nob nno", "Norvégien"}, {"fi fin", "Finnois"},
    {"cs cze ces", "Tchèque"},      {"hu hun", "Hongrois"},       {"he heb", "Hébreu"},
    {"fa per fas", "Persan"},       {"hi hin", "Hindi"},          {"zh chi zho", "Chinois"},
    {"ja jpn", "Japonais"},         {"ko kor", "Coréen"},         {"vi vie", "Vietnamien"},
    {"th tha", "Thaï"},             {"id ind", "Indonésien"},     {"sq alb sqi", "Albanais"},
    {"sr srp", "Serbe"},            {"hr hrv", "Croate"},         {"bg bul", "Bulgare"},
    {"ca cat", "Catalan"},          {"eu baq eus", "Basque"},     {"br bre", "Breton"},
    {"ku kur", "Kurde"},            {"ber", "Berbère"},           {"kab", "Kabyle"},
    {"wo wol", "Wolof"},
}};

// Keys are compared exactly, case included, with the FourCC text after its trailing spaces are
// removed, so they are written without padding.
constexpr std::array<std::pair<const char*, const char*>, 21> kCodecs{{
    {"a52", "AC3"},   {"eac3", "E-AC3"}, {"dts", "DTS"},    {"mp4a", "AAC"},
    {"mpga", "MP2"},  {"mp3", "MP3"},    {"opus", "Opus"},  {"vorb", "Vorbis"},
    {"flac", "FLAC"}, {"mlp", "TrueHD"}, {"trhd", "TrueHD"}, {"araw", "PCM"},
    {"lpcm", "PCM"},  {"subt", "texte"}, {"ssa", "ASS"},    {"webv", "WebVTT"},
    {"dvbs", "DVB"},  {"telx", "Teletexte"}, {"spu", "image"}, {"tx3g", "texte"},
    {"cc1", "CC"},
}};

// Words that repeat what the codec part of an audio label already says. They must be lower case,
// since they are searched for in a lowered description.
constexpr std::array<const char*, 15> kRedundantWords{
    "ac3", "ac-3", "dts", "aac", "mp3", "mp2", "eac3", "e-ac3", "truehd", "flac", "opus",
    "kbps", "5.1", "stereo", "2.0"};

bool isRedundant(std::string_view description) {
  const std::string lower = asciiLower(description);
  for (const char* word : kRedundantWords) {
    // One such word anywhere drops the whole description: "Surround 5.1" is redundant,
    // "Commentaire" is not.
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string languageName(std::string_view code) {
  std::string key = asciiLower(code);
  const std::size_t cut = key.find_first_of("-_");
  // Keeps only the primary code: "pt-BR" becomes "pt" and gives "Portugais".
  if (cut != std::string::npos) key.resize(cut);
  if (key.empty() || key == "und" || key == "mis" || key == "zxx") return {};
  // A row answers when its code list, framed by spaces, holds the code framed by spaces.
  const std::string needle = " " + key + " ";
  for (const auto& [codes, name] : kLanguages) {
    // Without the framing spaces a fragment would match: "er" lies inside "ger" and would give
    // "Allemand".
    if ((" " + std::string(codes) + " ").find(needle) != std::string::npos) return name;
  }
  return {};
}

std::string codecName(std::uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {  // memory order on a little-endian machine
    // The lowest byte is the first character: the bytes 'd', 't', 's', ' ' give "dts ", then
    // "dts", which is named "DTS".
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    if (c == '\0') break;
    text.push_back(c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (const auto& [key, name] : kCodecs) {
    if (text == key) return name;
  }
  return text;
}

std::string channelText(int channels) {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stéréo";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return channels <= 0 ? std::string() : std::to_string(channels) + " canaux";
  }
}

std::string audioTrackLabel(const TrackInfo& track, int position) {
  const std::string name = languageName(track.language);
  std::string label;
  if (!name.empty()) {
    label = name;
    // The description is filtered only when a language name already heads the label. On its own it
    // is kept even if redundant, because it is then the best name the track has.
    if (!track.description.empty() && !isRedundant(track.description))
      label.append(kDash).append(track.description);
  } else if (!track.description.empty()) {
    label = track.description;
  } else if (!track.language.empty()) {
    label = track.language;
  } else {
    // Positions count from 0 but the menu counts from 1, so position 0 gives "Piste 1".
    label = "Piste " + std::to_string(position + 1);
  }
  std::string info = codecName(track.codec);
  const std::string channels = channelText(track.channels);
  if (!channels.empty()) info.append(" ").append(channels);
  return label.append(" (").append(info).append(")");
}

std::string textTrackLabel(const TrackInfo& track, int position) {
  const std::string name = languageName(track.language);
  std::string label;
  if (!name.empty()) {
    label = name;
    if (!track.description.empty()) label.append(kDash).append(track.description);
  } else if (!track.description.empty()) {
    label = track.description;
  } else if (!track.language.empty()) {
    label = track.language;
  } else {
    label = "Sous-titres " + std::to_string(position + 1);
  }
  const std::string codec = codecName(track.codec);
  // These are display names from kCodecs, not FourCC texts, so a name changed there must change
  // here too. Other subtitle codecs are left out of the label.
  if (codec == "Teletexte" || codec == "image" || codec == "DVB")
    label.append(" (").append(codec).append(")");
  return label;
}

}  // namespace ixo
