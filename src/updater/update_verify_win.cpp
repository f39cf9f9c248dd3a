#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "updater/update_verify.h"

namespace ixo {
namespace {

// Closes the key, then the provider.
struct VerifyState {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  ~VerifyState() {
    if (key) BCryptDestroyKey(key);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

}  // namespace

bool verifyP256Signature(const PublisherKey& key, const Sha256Digest& digest, const RawSignature& signature) {
  VerifyState s;
  if (BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0) return false;
  // BCRYPT_ECCPUBLIC_BLOB: the header (magic, key size in bytes), then X and Y.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, key.xy.data(), key.xy.size());
  if (BCryptImportKeyPair(s.algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &s.key, blob, sizeof blob, 0) < 0)
    return false;
  // ECDSA takes the digest as it is (no padding information) and the signature as r‖s.
  return BCryptVerifySignature(s.key, nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                               const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace ixo
