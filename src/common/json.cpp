/*
 * Builds page-event JSON by appending to strings: three escaping variants for text, and an
 * envelope that joins finished pieces.
 */
#include "common/json.h"

#include <cstdio>

namespace ixo {
namespace {

void appendControl(std::string& out, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", c);
  out += buf;
}

}  // namespace

std::string jsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the "< 0x20" test;
    // the cast prevents that.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) appendControl(out, c);
        else out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

std::string jsonEscapeDownload(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      appendControl(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string jsonQuoteUpdate(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) continue;
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

std::string makeEvent(std::string_view name, std::string_view payload) {
  std::string out;
  // The fixed text is 7 + 12 + 1 = 20 characters, so the reserve is exact. The payload must
  // already be valid JSON, quotes included when it is a string.
  out.reserve(name.size() + payload.size() + 20);
  out += "{\"ev\":\"";
  out += name;
  out += "\",\"payload\":";
  out += payload;
  out += '}';
  return out;
}

}  // namespace ixo
