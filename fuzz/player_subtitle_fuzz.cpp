// libFuzzer target of the player's text parsers: WebVTT -> SRT, the subtitle file URI, track
// labels and the libVLC error classification, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "player/player_rules.h"
#include "player/track_labels.h"
#include "player/webvtt_srt.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Every SRT cue is "<n>\n<start> --> <end>\n<text lines>\n"; numbering starts at 1 and the
  // output never holds a carriage return that ended a line of the input.
  const std::string srt = ixo::webVttToSrt(input);
  check(srt.empty() || (srt.rfind("1\n", 0) == 0 && srt.size() >= 2 && srt.substr(srt.size() - 2) == "\n\n"));
  check(ixo::srtFileContent(input) == "\xEF\xBB\xBF" + srt);

  const std::string uri = ixo::fileUriFromPath(input);
  check(uri.rfind("file:///", 0) == 0);
  for (char c : uri.substr(8)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~/:%").find(c) != std::string_view::npos;
    check(plain);
  }

  const int code = ixo::classifyVlcError(input);
  check(code >= 2 && code <= 4);
  ixo::TrackInfo track;
  const std::size_t half = size / 2;
  track.language = std::string(input.substr(0, half));
  track.description = std::string(input.substr(half));
  if (size >= 4) track.codec = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                               static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  track.channels = size > 0 ? static_cast<int>(data[0]) - 8 : 0;
  check(!ixo::audioTrackLabel(track, 0).empty());
  check(!ixo::textTrackLabel(track, 0).empty());
  (void)ixo::goesThroughRelay(input);
  return 0;
}
