// ECDSA P-256 verification of a SHA-256 digest with the system's own library.
// Linux: OpenSSL's libcrypto (update_verify_linux.cpp). Windows: CNG (update_verify_win.cpp).
#pragma once
#include <array>
#include <cstdint>

#include "updater/update_signature.h"

namespace ixo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// True only when the signature r‖s is valid for the digest under the key. A key the platform
// refuses to import (a point off the curve) verifies nothing.
bool verifyP256Signature(const PublisherKey& key, const Sha256Digest& digest, const RawSignature& signature);

}  // namespace ixo
