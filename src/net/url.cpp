/*
 * Takes an address apart by hand and can put it back together. The parser cuts views of the
 * caller's text from left to right into scheme, authority and tail, and copies out just the host
 * and the path with its query. A parsed result has a pathAndQuery that starts with '/', which
 * toString() relies on when it appends it straight after the host or port.
 */
#include "net/url.h"

#include "common/text.h"

namespace ixo::net {

std::string_view HttpUrl::path() const {
  const std::string_view whole = pathAndQuery;
  // Without a '?' find() gives npos and the whole text is returned. The view points into
  // pathAndQuery, so it must not outlive this object or a change to that field.
  return whole.substr(0, whole.find('?'));
}

std::optional<HttpUrl> parseHttpUrl(std::string_view url) {
  HttpUrl out;
  std::string_view rest;
  if (istartsWith(url, "http://")) {
    rest = url.substr(7);
  } else if (istartsWith(url, "https://")) {
    out.secure = true;
    rest = url.substr(8);
  } else {
    return std::nullopt;
  }
  out.port = out.secure ? 443 : 80;

  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

  // The last '@' counts: "a@b@host" leaves "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string_view hostPart = authority;
  std::string_view portPart;
  // Colons inside brackets belong to the address, so the port is looked for after ']':
  // "[::1]:8080" gives "[::1]" and "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portPart = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    hostPart = authority.substr(0, colon);
    portPart = authority.substr(colon + 1);
  }
  if (hostPart.empty()) return std::nullopt;
  for (char c : hostPart)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
  // An empty port, as in "host:", keeps the scheme's default.
  if (!portPart.empty()) {
    // Five digits give at most 99999, so value cannot overflow before the range check.
    if (portPart.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : portPart) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  out.host = std::string(hostPart);

  const std::size_t hash = tail.find('#');
  out.pathAndQuery = std::string(tail.substr(0, hash));
  // "?a=1" becomes "/?a=1", and an empty tail or a lone fragment becomes "/".
  if (out.pathAndQuery.empty() || out.pathAndQuery.front() == '?') out.pathAndQuery = "/" + out.pathAndQuery;
  return out;
}

std::string HttpUrl::toString() const {
  std::string out = secure ? "https://" : "http://";
  out += host;
  if (port != (secure ? 443 : 80)) out += ":" + std::to_string(port);
  out += pathAndQuery;
  return out;
}

}  // namespace ixo::net
