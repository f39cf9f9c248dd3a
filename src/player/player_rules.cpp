/*
 * Turns plain values from the page and from libVLC into yes/no answers, codes and option strings.
 * The functions share no state and call nothing in libVLC, so their order doesn't matter. Numeric
 * rules round in double and clamp before narrowing to int, because converting an out-of-range
 * double or NaN is undefined.
 */
#include "player/player_rules.h"

#include <cmath>
#include <limits>

#include "common/text.h"

namespace ixo {

bool goesThroughRelay(std::string_view url) {
  const std::string lower = asciiLower(url);
  if (!startsWith(lower, "http://") && !startsWith(lower, "https://")) return false;
  return lower.find(".m3u8") == std::string::npos && lower.find(".mpd") == std::string::npos;
}

bool isPlayableAddress(std::string_view url) {
  const std::size_t colon = url.find("://");
  // A separator at 0 means an empty scheme; refusing it here also keeps url[0] below within
  // bounds.
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(url[0])) return false;
  for (char c : url.substr(1, colon - 1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

int networkCachingMs(std::string_view level) {
  if (level == "NONE") return 300;
  if (level == "MEDIUM") return 2500;
  if (level == "LARGE") return 5000;
  if (level == "HUGE") return 10000;
  return 1000;  // "SMALL" and every unknown name
}

std::string networkCachingOption(std::string_view level) {
  return ":network-caching=" + std::to_string(networkCachingMs(level));
}

std::string startTimeOption(std::int64_t startMs) {
  if (startMs <= 0) return {};
  return ":start-time=" + fixedDecimal(static_cast<double>(startMs) / 1000.0, 3);
}

int subtitleTextScale(float scale) {
  // Adding 0.5 before cutting rounds to the nearest: 1.25 gives 52.5, then 53.
  const double v = std::trunc(static_cast<double>(scale) * 42.0 + 0.5);
  if (!(v >= 10.0)) return 10;  // NaN included
  if (v > 500.0) return 500;
  return static_cast<int>(v);
}

int volumePercent(float level) {
  // The cut goes toward zero, so a level of -0.5 gives -49.5 and then -49.
  const double v = std::trunc(static_cast<double>(level) * 100.0 + 0.5);
  // libVLC judges the value (it refuses a negative one); only keep the conversion defined.
  constexpr int kLowest = std::numeric_limits<int>::min();
  constexpr int kHighest = std::numeric_limits<int>::max();
  if (!(v >= static_cast<double>(kLowest))) return kLowest;  // NaN included
  if (v > static_cast<double>(kHighest)) return kHighest;
  return static_cast<int>(v);
}

std::string cropGeometry(bool on, std::int32_t w, std::int32_t h) {
  if (!on || w < 1 || h < 1) return {};
  return std::to_string(w) + ":" + std::to_string(h);
}

int classifyVlcError(std::string_view message) {
  if (message.size() < 5) return 2;
  const auto has = [&](std::string_view s) { return message.find(s) != std::string_view::npos; };
  // Tested before the codec words, so "no suitable demux for codec" gives 4, not 3; "demux" alone
  // decides nothing.
  if (has("demux") && (has("no suitable") || has("unknown") || has("not supported"))) return 4;
  if (has("decoder") || has("codec")) return 3;
  return 2;
}

std::string progressPayload(double positionSeconds, double durationSeconds) {
  return "{\"position\":" + fixedDecimal(positionSeconds, 3) +
         ",\"duration\":" + fixedDecimal(durationSeconds, 3) + "}";
}


}  // namespace ixo
