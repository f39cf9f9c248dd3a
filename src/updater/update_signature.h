// The formats of signed updates, read without any platform library: the publisher's public key
// (PEM, the text `openssl ec -pubout` writes) and the detached signature of an archive
// (ECDSA P-256 over the SHA-256 of its bytes, DER-encoded as `openssl dgst -sha256 -sign`
// writes it). Both parsers are strict: anything but the one encoding is refused.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ixo {

// A P-256 public key.
struct PublisherKey {
  std::string spki;                    // the DER SubjectPublicKeyInfo (91 bytes), what the fingerprint hashes
  std::array<std::uint8_t, 64> xy{};   // the point's coordinates X then Y, 32 bytes each, big-endian
};

// One "-----BEGIN PUBLIC KEY-----" block (LF or CRLF lines, white space around it allowed)
// holding the SubjectPublicKeyInfo of an id-ecPublicKey on prime256v1 with an uncompressed
// point. nullopt for anything else (another curve or algorithm, a private key, bad base64,
// trailing bytes). Whether the point lies on the curve is left to the platform's import.
std::optional<PublisherKey> parsePublisherKeyPem(std::string_view pem);

// Largest DER signature of P-256: SEQUENCE of two INTEGERs of at most 33 bytes.
inline constexpr std::size_t kMaxSignatureDerBytes = 72;

// r then s, 32 bytes each, big-endian: the form BCrypt verifies.
using RawSignature = std::array<std::uint8_t, 64>;

// The DER "SEQUENCE { INTEGER r, INTEGER s }" with minimal lengths and minimal, positive
// integers, 0 < r, s < n (the group order), and nothing after it. nullopt otherwise.
std::optional<RawSignature> parseSignatureDer(std::string_view der);

}  // namespace ixo
