// The player's decision rules, labels, subtitle conversion and libVLC log handling, without
// libVLC.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "common/text.h"
#include "common/json.h"
#include "player/player_rules.h"
#include "player/track_labels.h"
#include "player/vlc_log.h"
#include "player/webvtt_srt.h"

namespace ixo {
namespace {

// Both conditions must hold: the scheme is http or https in either letter case, and no playlist
// name appears in the address. The test for ".m3u8" covers the query too, so "get?u=x.m3u8" goes
// direct; "httpx" shows that a scheme merely starting with "http" does not count.
TEST(PlayerRules, RelayRule) {
  struct Case { const char* url; bool relayed; };
  const Case cases[] = {
      {"https://cdn.example/live/ch1.ts", true},
      {"HTTP://cdn.example/film.mkv", true},
      {"https://cdn.example/live/index.M3U8?token=1", false},
      {"http://cdn.example/a.mpd", false},
      {"http://cdn.example/get?u=x.m3u8", false},
      {"rtmp://cdn.example/live", false},
      {"file:///tmp/a.mkv", false},
      {"httpx://cdn.example/a.ts", false},
  };
  for (const Case& c : cases) EXPECT_EQ(goesThroughRelay(c.url), c.relayed) << c.url;
}

// An address needs a scheme that starts with a letter, may go on with "+", "-" or ".", and is
// followed by "://". "1http" fails on its first character, "C:\films" has no "://", and "http:/a"
// lacks the second slash.
TEST(PlayerRules, PlayableAddresses) {
  struct Case { const char* url; bool playable; };
  const Case cases[] = {
      {"https://cdn.example/live/1.ts", true}, {"file:///tmp/a.mkv", true}, {"rtsp://cam/1", true},
      {"udp+rtp://@239.0.0.1:5000", true},     {"x-y.z://a", true},
      {"", false},                             {" ", false},               {"/tmp/a.mkv", false},
      {"AAAA", false},                         {"://host/a", false},       {"1http://a", false},
      {"ht tp://a", false},                    {"C:\\films\\a.mkv", false}, {"http:/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPlayableAddress(c.url), c.playable) << c.url;
}

TEST(PlayerRules, CachingAndStartOptions) {
  EXPECT_EQ(networkCachingOption("NONE"), ":network-caching=300");
  EXPECT_EQ(networkCachingOption("SMALL"), ":network-caching=1000");
  EXPECT_EQ(networkCachingOption("MEDIUM"), ":network-caching=2500");
  EXPECT_EQ(networkCachingOption("LARGE"), ":network-caching=5000");
  EXPECT_EQ(networkCachingOption("HUGE"), ":network-caching=10000");
  // Names are case-sensitive. An unknown or empty name falls back to 1000 ms, the same as SMALL.
  EXPECT_EQ(networkCachingOption("huge"), ":network-caching=1000");
  EXPECT_EQ(networkCachingOption(""), ":network-caching=1000");
  // Milliseconds become seconds with three decimals. A start of zero or less yields an empty
  // string, so the caller has to treat empty as "no option".
  EXPECT_EQ(startTimeOption(1500), ":start-time=1.500");
  EXPECT_EQ(startTimeOption(600000), ":start-time=600.000");
  EXPECT_EQ(startTimeOption(0), "");
  EXPECT_EQ(startTimeOption(-5), "");
}

TEST(PlayerRules, ScaleVolumeCrop) {
  // The scale is 42 times the factor, held between 10 and 500: 0.1 would give 4.2 and is raised to
  // 10, 20 would give 840 and is lowered to 500.
  EXPECT_EQ(subtitleTextScale(1.0F), 42);
  EXPECT_EQ(subtitleTextScale(2.0F), 84);
  EXPECT_EQ(subtitleTextScale(0.1F), 10);
  EXPECT_EQ(subtitleTextScale(20.0F), 500);
  EXPECT_EQ(subtitleTextScale(-3.0F), 10);
  EXPECT_EQ(volumePercent(1.0F), 100);
  EXPECT_EQ(volumePercent(0.555F), 56);
  EXPECT_EQ(volumePercent(0.0F), 0);
  EXPECT_EQ(volumePercent(15.0F), 1500);  // libVLC judges the level, not the player
  // Not -30: the expected value matches adding a half and then cutting toward zero, so -30 + 0.5 =
  // -29.5 becomes -29. Rounding to the nearest integer would break this line.
  EXPECT_EQ(volumePercent(-0.3F), -29);
  // Converting a float beyond int's range is undefined in C++, so the level has to be capped at
  // the largest int before the cast.
  EXPECT_EQ(volumePercent(1e30F), 2147483647);
  EXPECT_EQ(cropGeometry(true, 21, 9), "21:9");
  EXPECT_EQ(cropGeometry(true, 1920, 1080), "1920:1080");
  EXPECT_EQ(cropGeometry(true, 0, 9), "");
  EXPECT_EQ(cropGeometry(true, 16, -1), "");
  EXPECT_EQ(cropGeometry(false, 16, 9), "");
}

// 2 is the fallback, also for an empty line. The word "demux" is not enough for 4: "ps demux: read
// error" stays 2, while a demux line about a missing module, an unknown type or an unsupported
// format gives 4.
TEST(PlayerRules, ErrorClassification) {
  struct Case { const char* line; int code; };
  const Case cases[] = {
      {"", 2},
      {"demu", 2},
      {"main: no suitable demux module for `file:///x'", 4},
      {"ts demux: unknown stream type", 4},
      {"es demux: format not supported", 4},
      {"avcodec decoder: cannot open codec", 3},
      {"main: codec failure", 3},
      {"main: decoder error", 3},
      {"ps demux: read error", 2},
      {"http: HTTP 404 error", 2},
      {"main: Demux no suitable", 2},  // case-sensitive: "Demux" is not "demux"
  };
  for (const Case& c : cases) EXPECT_EQ(classifyVlcError(c.line), c.code) << c.line;
}

TEST(PlayerRules, ProgressAndJsonQuote) {
  EXPECT_EQ(progressPayload(12.3456, 0.0), "{\"position\":12.346,\"duration\":0.000}");
  EXPECT_EQ(progressPayload(0.0, 5400.5), "{\"position\":0.000,\"duration\":5400.500}");
  // Control bytes of a libVLC line reach the page escaped; UTF-8 and DEL are copied.
  EXPECT_EQ(jsonQuote(std::string("a\tb\x01" "c\x08\"\\\n\r\x7f\xC3\xA9")),
            "\"a\\tb\\u0001c\\u0008\\\"\\\\\\n\\r\x7f\xC3\xA9\"");
}

// The Linux host's toolkit adopts the user's locale, in which printf writes "%.3f" with a
// decimal comma. A French locale is compiled for this test into a folder of its own.
TEST(PlayerRules, NumbersKeepTheirDecimalPointInAFrenchLocale) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ixo-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string build = "localedef -i fr_FR -f UTF-8 '" + (dir / "fr_FR.UTF-8").string() +
                            "' >/dev/null 2>&1";
  // A missing localedef or missing locale sources makes the command fail, which leads to the skip
  // below, not to a failed test.
  const bool built = std::system(build.c_str()) == 0;
  ::setenv("LOCPATH", dir.c_str(), 1);
  // LOCPATH has to be set before this call, since glibc looks there while loading the locale.
  // LC_NUMERIC alone changes, which is the category that decides the decimal mark.
  const bool french = built && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // The checks prove something only if printf really writes a comma here; under a "C" locale they
  // would pass whatever the formatting code did.
  if (french && std::string(probe) == "1,5") {
    EXPECT_EQ(progressPayload(12.3456, 5400.5), "{\"position\":12.346,\"duration\":5400.500}");
    EXPECT_EQ(startTimeOption(1500), ":start-time=1.500");
    EXPECT_EQ(fixedDecimal(25.0, 3), "25.000");
    EXPECT_EQ(fixedDecimal(-1.0, 3), "-1.000");
  }
  // The locale and the environment belong to the whole process, so both are put back before the
  // skip below can return; otherwise later tests would run with a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
  if (!french) GTEST_SKIP() << "the fr_FR locale cannot be compiled here (package locales)";
  // Reached when the locale did load: if printf still wrote a point, the block above was passed
  // over, and the test must fail instead of passing unchecked.
  ASSERT_EQ(std::string(probe), "1,5");
}

// Packs up to four characters with the first in the lowest byte: "a52 " becomes 0x20323561. A
// shorter text such as "cc1" leaves the top byte zero. The cast through unsigned char stops a byte
// above 0x7F from spreading its sign bit.
std::uint32_t fourcc(const char* text) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && text[i] != '\0'; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  return value;
}

TEST(TrackLabels, Languages) {
  struct Case { const char* code; const char* name; };
  const Case cases[] = {
      {"fr", "Français"}, {"FRE", "Français"}, {"fra", "Français"}, {"fr-CA", "Français"},
      {"pt_BR", "Portugais"}, {"ger", "Allemand"}, {"nob", "Norvégien"}, {"kab", "Kabyle"},
      {"ber", "Berbère"}, {"wol", "Wolof"}, {"und", ""}, {"mis", ""}, {"zxx", ""}, {"", ""},
      {"xx", ""}, {"f", ""}, {"-fr", ""}, {"fre fra", "Français"}, {"fr fra", ""},
      {"r", ""}, {" fr", ""},
  };
  // Letter case is ignored and a region after "-" or "_" is dropped. "und", "mis" and "zxx" give
  // an empty name just like unknown codes, which leaves the fallback wording to the label
  // functions.
  for (const Case& c : cases) EXPECT_EQ(languageName(c.code), c.name) << c.code;
}

TEST(TrackLabels, Codecs) {
  EXPECT_EQ(codecName(fourcc("a52 ")), "AC3");
  EXPECT_EQ(codecName(fourcc("mp4a")), "AAC");
  EXPECT_EQ(codecName(fourcc("telx")), "Teletexte");
  EXPECT_EQ(codecName(fourcc("spu ")), "image");
  EXPECT_EQ(codecName(fourcc("cc1")), "CC");
  EXPECT_EQ(codecName(fourcc("MP4A")), "MP4A");  // case-sensitive, unknown: the text itself
  EXPECT_EQ(codecName(fourcc("h264")), "h264");
  EXPECT_EQ(codecName(0), "");
}

TEST(TrackLabels, AudioLabels) {
  const std::uint32_t aac = fourcc("mp4a");
  const std::string dash = " \xE2\x80\x93 ";
  // A title that merely repeats the channel layout or the codec is left out, here and for "Dolby
  // AC-3 448 Kbps"; "Commentaire" tells the user something new and is kept after the dash.
  EXPECT_EQ(audioTrackLabel({"FRE", "Stereo", aac, 2}, 0), "Français (AAC stéréo)");
  EXPECT_EQ(audioTrackLabel({"fre", "Commentaire", aac, 2}, 0),
            "Français" + dash + "Commentaire (AAC stéréo)");
  EXPECT_EQ(audioTrackLabel({"eng", "Dolby AC-3 448 Kbps", fourcc("a52 "), 6}, 1),
            "Anglais (AC3 5.1)");
  // With neither a known language nor a title, the raw code is shown; with no code either, the
  // label is "Piste" and the zero-based index plus one.
  EXPECT_EQ(audioTrackLabel({"und", "", aac, 1}, 0), "und (AAC mono)");
  EXPECT_EQ(audioTrackLabel({"", "", aac, 2}, 0), "Piste 1 (AAC stéréo)");
  EXPECT_EQ(audioTrackLabel({"", "", 0, 0}, 2), "Piste 3 ()");
  EXPECT_EQ(audioTrackLabel({"xx", "Director", fourcc("dts "), 8}, 0), "Director (DTS 7.1)");
  EXPECT_EQ(audioTrackLabel({"de", "", fourcc("opus"), 3}, 0), "Allemand (Opus 3 canaux)");
}

TEST(TrackLabels, TextLabels) {
  const std::string dash = " \xE2\x80\x93 ";
  EXPECT_EQ(textTrackLabel({"de", "", fourcc("telx"), 0}, 0), "Allemand (Teletexte)");
  // Unlike audio labels, a plain text track gets no parentheses, and neither does a track whose
  // codec is 0.
  EXPECT_EQ(textTrackLabel({"en", "", fourcc("subt"), 0}, 0), "Anglais");
  EXPECT_EQ(textTrackLabel({"fre", "Forced", fourcc("dvbs"), 0}, 0),
            "Français" + dash + "Forced (DVB)");
  EXPECT_EQ(textTrackLabel({"", "", fourcc("spu "), 0}, 1), "Sous-titres 2 (image)");
  EXPECT_EQ(textTrackLabel({"und", "", 0, 0}, 0), "und");
}

TEST(WebVttToSrt, CueWithSettingsHeaderAndIdentifier) {
  const std::string vtt =
      "WEBVTT\n\ncue-1\n00:01.000 --> 00:04.000 align:start line:0\nPremiere ligne\n"
      "<i>Deuxieme</i> ligne\n\nNOTE a comment\n\n01:02:03.456 --> 01:02:05.000\nFin\n";
  // Cues are renumbered from 1, so the identifier "cue-1" is dropped along with the header, the
  // NOTE block and the settings after the end time. Missing hours are filled in as "00:" and the
  // decimal point becomes a comma.
  EXPECT_EQ(webVttToSrt(vtt),
            "1\n00:00:01,000 --> 00:00:04,000\nPremiere ligne\n<i>Deuxieme</i> ligne\n\n"
            "2\n01:02:03,456 --> 01:02:05,000\nFin\n\n");
  // The file content starts with the three-byte UTF-8 mark. The literal is split because "\xBF1"
  // would be read as one longer hex escape.
  EXPECT_EQ(srtFileContent(vtt).substr(0, 5), "\xEF\xBB\xBF" "1\n");
}

TEST(WebVttToSrt, EdgeCases) {
  // CR LF line ends; a cue without an end time is skipped with its text.
  EXPECT_EQ(webVttToSrt("WEBVTT\r\n\r\n00:01.000 -->\r\nlost\r\n\r\n00:02.5 --> 00:03.0\r\nok\r\n"),
            "1\n00:00:02,5 --> 00:00:03,0\nok\n\n");
  // A time without ":" keeps its form; "-->" inside a cue's text is text.
  EXPECT_EQ(webVttToSrt("\t5.000\t-->  7.000\nx --> y\n"), "1\n5,000 --> 7,000\nx --> y\n\n");
  EXPECT_EQ(webVttToSrt(""), "");
  EXPECT_EQ(webVttToSrt("WEBVTT\n\nno cues here\n"), "");
  // A cue without text, on a last line without a line end, still yields a numbered entry.
  EXPECT_EQ(webVttToSrt("00:01.000 --> 00:02.000"), "1\n00:00:01,000 --> 00:00:02,000\n\n");
}

TEST(WebVttToSrt, FileNamesAndUris) {
  // Names rotate over eight slots, the call number modulo 8: call 8 gives 0 and call 9 reuses 1.
  const char* expected[] = {"1", "2", "3", "4", "5", "6", "7", "0", "1"};
  for (int call = 1; call <= 9; ++call)
    EXPECT_EQ(subtitleFileName(call), std::string("sous-titre-") + expected[call - 1] + ".srt");
  // Backslashes turn into slashes, and each UTF-8 byte outside the plain set is escaped on its
  // own, so "é" becomes %C3%A9. The drive's colon stays as it is.
  EXPECT_EQ(fileUriFromPath("C:\\Users\\Ren\xC3\xA9\\AppData\\Local\\Temp\\IXO TV\\sous-titre-1.srt"),
            "file:///C:/Users/Ren%C3%A9/AppData/Local/Temp/IXO%20TV/sous-titre-1.srt");
  EXPECT_EQ(fileUriFromPath("/tmp/IXO TV/a~b_(1).srt"), "file:///tmp/IXO%20TV/a~b_%281%29.srt");
}

// libVLC reads the file by its absolute address: only an absolute path to a folder that exists
// will do, then the data folder, then none (the player logs it).
TEST(WebVttToSrt, SubtitleFolderIsAnAbsoluteFolderThatExists) {
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("ixo-subtitle-folder-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "data");
  // A regular file: a path that is absolute and exists but must still be refused as a folder.
  const std::filesystem::path notAFolder = base / "file";
  std::fclose(std::fopen(notAFolder.c_str(), "w"));
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const char* savedTemp = std::getenv("TMPDIR");
  // Copied at once, because setenv below may invalidate the text getenv points to. Afterwards the
  // saved pointers serve only to tell "was unset" from "was set".
  const std::string runtimeBefore = savedRuntime != nullptr ? savedRuntime : "";
  const std::string tempBefore = savedTemp != nullptr ? savedTemp : "";
  // The rows walk down the order of choice: the runtime folder, the temporary folder, the data
  // folder, then an empty path. The first two get an "IXO TV" subfolder, the data folder
  // "sous-titres".
  const struct {
    const char* runtime;  // null: unset
    std::string temp;
    std::filesystem::path data;
    std::filesystem::path folder;
  } cases[] = {
      {base.c_str(), notAFolder, {}, base / "IXO TV"},
      {nullptr, base, {}, base / "IXO TV"},
      {"/no/such/folder", notAFolder, base / "data", base / "data" / "sous-titres"},
      {"relative", "relative", base / "data", base / "data" / "sous-titres"},
      {nullptr, notAFolder, {}, {}},
  };
  for (const auto& c : cases) {
    if (c.runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", c.temp.c_str(), 1);
    EXPECT_EQ(subtitleFolder(c.data), c.folder) << (c.runtime ? c.runtime : "(unset)") << " " << c.temp;
  }
  if (savedRuntime != nullptr) ::setenv("XDG_RUNTIME_DIR", runtimeBefore.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  if (savedTemp != nullptr) ::setenv("TMPDIR", tempBefore.c_str(), 1);
  else ::unsetenv("TMPDIR");
  std::filesystem::remove_all(base);
}

TEST(VlcLogFilter, RepetitionsErrorsAndLevels) {
  // One filter serves the whole test and remembers the previous line, its repeat count and the
  // last error, so the order of the calls below matters.
  VlcLogFilter filter;
  using L = VlcLogLevel;
  EXPECT_EQ(filter.accept(L::Warning, "ts: w1", false), std::vector<std::string>{"vlc avert. ts: w1"});
  EXPECT_TRUE(filter.accept(L::Warning, "ts: w1", false).empty());
  // The repeat count is written when a different line arrives, ahead of that line.
  EXPECT_EQ(filter.accept(L::Warning, "ts: w2", false),
            (std::vector<std::string>{"vlc (message precedent repete 1 fois)", "vlc avert. ts: w2"}));
  EXPECT_TRUE(filter.accept(L::Debug, "main: dbg", false).empty());
  EXPECT_TRUE(filter.accept(L::Notice, "main: note", false).empty());
  // The third argument lets a debug line through, worded as a warning. The same text was dropped
  // just above, yet this is no repetition: dropped lines are not remembered.
  EXPECT_EQ(filter.accept(L::Debug, "main: dbg", true), std::vector<std::string>{"vlc avert. main: dbg"});
  EXPECT_EQ(filter.lastError(), "");
  // An error is recorded even when it repeats the previous line; addresses are shortened in the
  // log but the recorded error keeps the raw line (the event shortens it itself).
  const std::string err = "http: cannot open http://user:pw@cdn.example/live/1.ts?token=x";
  EXPECT_EQ(filter.accept(L::Error, err, false),
            std::vector<std::string>{"vlc erreur http: cannot open http://cdn.example/..."});
  EXPECT_EQ(filter.lastError(), err);
  EXPECT_TRUE(filter.accept(L::Error, err, false).empty());
  // Clearing the error leaves the repetition memory alone: the next identical line is still kept
  // out of the log but is recorded again as the last error.
  filter.clearLastError();
  EXPECT_TRUE(filter.accept(L::Error, err, false).empty());
  EXPECT_EQ(filter.lastError(), err);
}

}  // namespace
}  // namespace ixo
