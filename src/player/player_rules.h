// The player's small decision rules, kept apart from libVLC so that they are tested directly.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ixo {

// An address goes through the loopback video relay when, lower-cased, it begins with "http://"
// or "https://" and contains neither ".m3u8" nor ".mpd" (HLS and DASH playlists, and every
// other scheme, are handed to libVLC unchanged).
bool goesThroughRelay(std::string_view url);

// An address libVLC is given: "<scheme>://..." with a scheme of a letter followed by letters,
// digits, '+', '-' or '.'. Without one (empty, a bare path, text), libVLC tries every access
// module in turn, and some of them crash when the next load stops them at once.
bool isPlayableAddress(std::string_view url);

// Network caching in ms for a buffer level name (exact, case-sensitive); unknown names: 1000.
int networkCachingMs(std::string_view level);

// Media options of a load: ":network-caching=<ms>", and ":start-time=<s.mmm>" (empty when
// startMs <= 0).
std::string networkCachingOption(std::string_view level);
std::string startTimeOption(std::int64_t startMs);

// libVLC's "sub-text-scale" for the page's scale factor: trunc(scale * 42 + 0.5) in [10, 500].
int subtitleTextScale(float scale);
// libVLC's volume for the page's level: trunc(level * 100 + 0.5) (1.0 -> 100).
int volumePercent(float level);
// The crop geometry "w:h" when on and both are >= 1; empty for the whole picture.
std::string cropGeometry(bool on, std::int32_t w, std::int32_t h);

// The error code of a libVLC error line: 4 unsupported format, 3 decoder, 2 otherwise.
int classifyVlcError(std::string_view message);

// The "progress" payload, seconds with three decimals.
std::string progressPayload(double positionSeconds, double durationSeconds);

}  // namespace ixo
