// The page relay's reading of a request: the target in the address and the headers that
// travel on. Any bytes, no crash; a forwarded header block never holds a stray line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"
#include "relay/page_relay_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string target = ixo::relayTargetFromUri(input);
  if (target.size() > size) std::abort();
  if (ixo::isRelayableTarget(target)) ixo::net::parseHttpUrl(target);

  // The same bytes as headers: "name\tvalue" pairs separated by NUL bytes.
  std::vector<ixo::RelayHeader> headers;
  std::string_view rest = input;
  while (!rest.empty()) {
    const std::string_view item = rest.substr(0, rest.find('\0'));
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    const std::size_t tab = item.find('\t');
    headers.push_back({std::string(item.substr(0, tab)), tab == std::string_view::npos ? "" : std::string(item.substr(tab + 1))});
  }
  const ixo::ForwardedHeaders forwarded = ixo::forwardHeaders(headers);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = forwarded.lines.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  std::size_t breaks = 0;
  for (char c : forwarded.lines) breaks += (c == '\r' || c == '\n') ? 1 : 0;
  if (breaks != 2 * lines) std::abort();
  if (forwarded.userAgent.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
