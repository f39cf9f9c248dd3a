// Reading the request head that a player sends to the video relay.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ixo {

inline constexpr std::size_t kVideoHeadLimit = 16384;  // no more is read once the head holds this much

struct VideoRequestHead {
  bool valid = false;  // the request line has two spaces
  std::string method;  // before the first space, as written
  std::string target;  // between the first and the second space
  std::string range;   // the Range value to forward; empty when there is none
};

// Parses a head as far as it goes (it may be cut at the head limit). The Range header is found
// whatever the case of its name, after a line end; its value loses leading spaces and tabs and
// keeps the rest of its line. A value holding a lone CR, LF or NUL is not forwarded.
VideoRequestHead parseVideoRequestHead(std::string_view head);

// The id of a loopback path "/r/<id>/<name>" as atoi reads it; -1 when the path does not begin
// with "/r/" or the number does not fit.
int relayIdFromTarget(std::string_view target);

}  // namespace ixo
