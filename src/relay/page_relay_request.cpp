/*
 * Extracts the relay target from an address and builds the header block to send on. forwardHeaders
 * first drops entries that would break the block, then notes the user agent, then lets
 * isForwardedHeader decide what is copied.
 */
#include "relay/page_relay_request.h"

#include <array>

#include "common/text.h"

namespace ixo {
namespace {

// Entries must be lower case: they are compared with the lowered name.
constexpr std::array<std::string_view, 12> kDroppedHeaders{
    "host", "origin", "referer", "cookie", "connection", "content-length", "accept-encoding",
    "user-agent", "upgrade-insecure-requests", "te", "keep-alive", "proxy-connection"};

bool splitsRequest(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string relayTargetFromUri(std::string_view uri) {
  const std::size_t at = uri.find("url=");
  if (at == std::string_view::npos) return {};
  std::string_view value = uri.substr(at + 4);
  // Cut before decoding, so an encoded "&" stays in the target: "url=a%26b&c=1" gives "a&b".
  value = value.substr(0, value.find('&'));
  return percentDecode(value);
}

bool isRelayableTarget(std::string_view target) {
  return startsWith(target, "http://") || startsWith(target, "https://");
}

bool isForwardedHeader(std::string_view name) {
  const std::string lower = asciiLower(name);
  if (startsWith(lower, "sec-")) return false;
  for (std::string_view dropped : kDroppedHeaders)
    if (lower == dropped) return false;
  return true;
}

ForwardedHeaders forwardHeaders(const std::vector<RelayHeader>& headers) {
  ForwardedHeaders out;
  for (const RelayHeader& header : headers) {
    if (header.name.empty() || splitsRequest(header.name) || splitsRequest(header.value)) continue;
    if (iequals(header.name, "X-User-Agent")) out.userAgent = header.value;
    if (!isForwardedHeader(header.name)) continue;
    out.lines += header.name;
    out.lines += ": ";
    out.lines += header.value;
    out.lines += "\r\n";
  }
  return out;
}

}  // namespace ixo
