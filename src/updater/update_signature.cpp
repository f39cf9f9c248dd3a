#include "updater/update_signature.h"

#include <algorithm>
#include <cstring>

namespace ixo {
namespace {

// SEQUENCE { SEQUENCE { OID id-ecPublicKey, OID prime256v1 }, BIT STRING { 0 unused bits,
// 0x04 (uncompressed) ... } }: everything of a P-256 SubjectPublicKeyInfo but X and Y.
constexpr std::uint8_t kSpkiHead[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                      0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                      0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// The order n of the P-256 group.
constexpr std::uint8_t kOrder[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                     0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The canonical base64 of the body: line breaks between groups only, "=" only at the end,
// unused bits zero.
std::optional<std::string> decodeBase64Lines(std::string_view body) {
  std::string chars;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\n') continue;
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    chars += c;
  }
  if (chars.empty() || chars.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && chars[chars.size() - 1 - padding] == '=') ++padding;
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < chars.size() - padding; ++i) {
    const int v = base64Value(chars[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;  // bits past the last byte
  return out;
}

// One DER INTEGER at `at` as 32 big-endian bytes, 0 < value < n; advances `at`.
bool readScalar(std::string_view der, std::size_t& at, std::uint8_t* out) {
  if (der.size() - at < 2 || static_cast<std::uint8_t>(der[at]) != 0x02) return false;
  const std::size_t length = static_cast<std::uint8_t>(der[at + 1]);
  if (length == 0 || length > 33 || der.size() - at - 2 < length) return false;  // also refuses long forms
  const auto* v = reinterpret_cast<const std::uint8_t*>(der.data() + at + 2);
  if (v[0] & 0x80) return false;                                    // negative
  if (length > 1 && v[0] == 0 && !(v[1] & 0x80)) return false;      // a needless leading zero
  const std::size_t skip = v[0] == 0 ? 1 : 0;
  const std::size_t size = length - skip;
  if (size > 32) return false;
  std::memset(out, 0, 32);
  std::memcpy(out + 32 - size, v + skip, size);
  if (std::all_of(out, out + 32, [](std::uint8_t b) { return b == 0; })) return false;
  if (!std::lexicographical_compare(out, out + 32, kOrder, kOrder + 32)) return false;  // >= n
  at += 2 + length;
  return true;
}

}  // namespace

std::optional<PublisherKey> parsePublisherKeyPem(std::string_view pem) {
  while (!pem.empty() && isSpace(pem.front())) pem.remove_prefix(1);
  while (!pem.empty() && isSpace(pem.back())) pem.remove_suffix(1);
  if (!pem.starts_with(kBegin) || !pem.ends_with(kEnd) || pem.size() < kBegin.size() + kEnd.size())
    return std::nullopt;
  std::string_view body = pem.substr(kBegin.size(), pem.size() - kBegin.size() - kEnd.size());
  // The labels stand on lines of their own.
  if (body.starts_with("\r\n")) body.remove_prefix(2);
  else if (body.starts_with("\n")) body.remove_prefix(1);
  else return std::nullopt;
  if (!body.ends_with("\n")) return std::nullopt;
  const auto der = decodeBase64Lines(body);
  if (!der || der->size() != sizeof kSpkiHead + 64 ||
      std::memcmp(der->data(), kSpkiHead, sizeof kSpkiHead) != 0)
    return std::nullopt;
  PublisherKey key;
  key.spki = *der;
  std::memcpy(key.xy.data(), der->data() + sizeof kSpkiHead, 64);
  return key;
}

std::optional<RawSignature> parseSignatureDer(std::string_view der) {
  if (der.size() < 2 || der.size() > kMaxSignatureDerBytes || static_cast<std::uint8_t>(der[0]) != 0x30)
    return std::nullopt;
  if (static_cast<std::uint8_t>(der[1]) != der.size() - 2) return std::nullopt;  // short form, no trailing bytes
  RawSignature rs;
  std::size_t at = 2;
  if (!readScalar(der, at, rs.data()) || !readScalar(der, at, rs.data() + 32)) return std::nullopt;
  if (at != der.size()) return std::nullopt;
  return rs;
}

}  // namespace ixo
