// Splitting an http or https address the way the system's URL cracker does: scheme, host,
// port and path with query. User name and password are recognised and dropped: they are never
// sent anywhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ixo::net {

struct HttpUrl {
  bool secure = false;       // https
  std::string host;          // as written; an IPv6 literal keeps its brackets
  std::uint16_t port = 80;   // from the address, else 80 / 443
  std::string pathAndQuery;  // path followed by "?query"; "/" when empty; no fragment

  // The address rebuilt without user information or fragment.
  std::string toString() const;
  // The path alone, without the query: what the system's URL cracker calls the URL path, on
  // which the callers' length limits apply (a signed query may be much longer).
  std::string_view path() const;
};

// nullopt when the address is not http(s), has no host, or has a bad port.
std::optional<HttpUrl> parseHttpUrl(std::string_view url);

}  // namespace ixo::net
