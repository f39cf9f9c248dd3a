// Taking a page relay request apart: the target address in "/__proxy?url=<encoded>", and the
// page's headers that may travel on to the target.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ixo {

struct RelayHeader {
  std::string name;
  std::string value;
};

// One request of the page for the relay, as the host's web engine gives it (UTF-8).
struct RelayRequest {
  std::string method;               // empty is taken as "GET"
  std::string uri;                  // the whole request address
  std::vector<RelayHeader> headers; // in the engine's order
  std::string body;                 // empty when the request has none
};

// The value after the first "url=" anywhere in the address, up to the next "&", percent-decoded
// ("+" stays "+"). Empty when there is no "url=".
std::string relayTargetFromUri(std::string_view uri);

// Only "http://" and "https://" targets are relayed (exact, case-sensitive).
bool isRelayableTarget(std::string_view target);

// False for the headers that never leave the shell: the browser's identity, cookies and
// connection handling ("host", "origin", "referer", "cookie", ...) and every "sec-" header.
bool isForwardedHeader(std::string_view name);

struct ForwardedHeaders {
  std::string lines;      // "Name: value\r\n" for each forwarded header, names as written
  std::string userAgent;  // the last "X-User-Agent" value; empty when there is none
};

// Headers without a name, or whose name or value hold a line break or a NUL byte, are dropped:
// they would split the request sent to the target.
ForwardedHeaders forwardHeaders(const std::vector<RelayHeader>& headers);

}  // namespace ixo
