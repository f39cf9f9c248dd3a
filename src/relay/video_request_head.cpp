/*
 * Splits a player's raw request head into method, target and Range value, and extracts the id that
 * the relay looks up in its address table.
 */
#include "relay/video_request_head.h"

#include <algorithm>
#include <climits>

#include "common/text.h"

namespace ixo {
namespace {

int toId(long long value, int outOfRange) {
  return value < INT_MIN || value > INT_MAX ? outOfRange : static_cast<int>(value);
}

}  // namespace

VideoRequestHead parseVideoRequestHead(std::string_view head) {
  VideoRequestHead out;
  const std::size_t first = head.find(' ');
  if (first == std::string_view::npos) return out;
  const std::size_t second = head.find(' ', first + 1);
  if (second == std::string_view::npos) return out;
  out.valid = true;
  out.method = std::string(head.substr(0, first));
  out.target = std::string(head.substr(first + 1, second - first - 1));

  const std::size_t at = asciiLower(head).find("\r\nrange:");
  if (at != std::string::npos) {
    // Skips the 8 characters of "\r\nrange:", using the lowercased copy's offset on the original
    // text.
    std::string_view value = head.substr(at + 8);
    value = value.substr(0, value.find("\r\n"));
    // For an all-blank value, min turns npos into the full size, leaving it empty.
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
    // The explicit length 3 keeps the NUL in the set.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) out.range = std::string(value);
  }
  return out;
}

int relayIdFromTarget(std::string_view target) {
  if (!startsWith(target, "/r/")) return -1;
  // "/r/12/a.ts" gives 12; -1 matches no entry, as ids start at 1.
  return toId(leadingInteger(target.substr(3)), -1);
}

}  // namespace ixo
