/*
 * Checks a raw P-256 signature with libcrypto: the key is loaded from its DER form, r and s are
 * encoded as DER, and both go with the digest to an EVP context. A failing step returns false.
 */
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "updater/update_verify.h"

namespace ixo {

bool verifyP256Signature(const PublisherKey& key, const Sha256Digest& digest, const RawSignature& signature) {
  // d2i_PUBKEY advances the pointer it is given, so it gets this local one.
  const auto* spki = reinterpret_cast<const unsigned char*>(key.spki.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      d2i_PUBKEY(nullptr, &spki, static_cast<long>(key.spki.size())), EVP_PKEY_free);
  if (!pkey) return false;  // also a point that is not on the curve

  // libcrypto verifies the DER form: r and s are encoded back from the checked raw pair.
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only on success; before that they must be freed
  // here, and BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });

  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  // EVP_PKEY_verify expects a finished hash and does not hash again; naming SHA-256 tells it which
  // digest it receives.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(derLength), digest.data(), digest.size()) == 1;
}

}  // namespace ixo
