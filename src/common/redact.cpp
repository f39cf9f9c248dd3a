/*
 * Cuts the private parts out of addresses in a text, in one pass that copies the rest to a new
 * string. Both public functions find an address by its "://" and keep in p the first input byte
 * not yet dealt with.
 */
#include "common/redact.h"

namespace ixo {
namespace {

bool endsAddress(char c) { return c == ' ' || c == '\'' || c == '"'; }
bool endsHost(char c) { return c == '/' || c == '?' || endsAddress(c); }

bool endsAuthority(char c) {
  if (c == '\t' || c == '\r' || c == '\n') return false;  // removed by address parsers
  return static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' ||
         c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' || c == 0x7F;
}

}  // namespace

std::string cutUserInfo(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t p = 0;
  for (;;) {
    const std::size_t sep = t.find("://", p);
    if (sep == std::string_view::npos) break;
    const std::size_t a = sep + 3;
    std::size_t end = a;
    while (end < t.size() && !endsAuthority(t[end])) ++end;
    const std::size_t at = t.substr(a, end - a).rfind('@');
    out.append(t.substr(p, a - p));
    p = at == std::string_view::npos ? a : a + at + 1;
  }
  out.append(t.substr(p));
  return out;
}

std::string redactUrls(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t p = 0;
  while (p < t.size()) {
    const std::size_t h = (t.size() - p < 4) ? std::string_view::npos : t.find("http", p);
    if (h == std::string_view::npos) {
      out.append(t.substr(p));
      break;
    }
    const std::size_t sep = t.find("://", h);
    if (sep == std::string_view::npos || sep > h + 5) {
      out.append(t.substr(p, h + 4 - p));
      p = h + 4;
      continue;
    }
    const std::size_t a = sep + 3;
    out.append(t.substr(p, a - p));
    const std::size_t mark = out.size();
    std::size_t i = a;
    for (; i < t.size() && !endsHost(t[i]); ++i) {
      // Each "@" empties the host again, so the last one decides.
      if (t[i] == '@') out.resize(mark);  // drop user information before the host
      else out.push_back(t[i]);
    }
    out += "/...";
    while (i < t.size() && !endsAddress(t[i])) ++i;
    p = i;
  }
  return out;
}

}  // namespace ixo
