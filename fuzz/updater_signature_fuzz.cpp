// The publisher key and signature parsers on arbitrary bytes: they must never crash, and being
// strict, what they accept has exactly one encoding: a parsed signature encodes back to the
// very input, a parsed key's DER ends with the point it reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "updater/update_signature.h"

namespace {

// The minimal DER INTEGER of a 32-byte big-endian positive value.
std::string derInteger(const std::uint8_t* v) {
  std::size_t skip = 0;
  while (skip < 31 && v[skip] == 0) ++skip;
  std::string content;
  if (v[skip] & 0x80) content += '\0';
  content.append(reinterpret_cast<const char*>(v + skip), 32 - skip);
  return std::string{'\x02', static_cast<char>(content.size())} + content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto rs = ixo::parseSignatureDer(text)) {
    const std::string body = derInteger(rs->data()) + derInteger(rs->data() + 32);
    const std::string der = std::string{'\x30', static_cast<char>(body.size())} + body;
    if (der != text) __builtin_trap();
  }
  if (const auto key = ixo::parsePublisherKeyPem(text)) {
    if (key->spki.size() != 91 || std::memcmp(key->spki.data() + 27, key->xy.data(), 64) != 0) __builtin_trap();
  }
  return 0;
}
