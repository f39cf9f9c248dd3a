// The publisher's signature and the version of a downloaded update, checked after its digest
// and before anything is extracted. With no publisher key built in, updates are not signed and
// nothing is checked here (the shell then behaves as it always did).
//
// The signature is the DER ECDSA P-256 signature of the SHA-256 of the archive's bytes, fetched
// from the archive's address with ".sig" added to its path (the query, if any, follows), with
// the archive's redirect rule (never from https to http), at most kMaxSignatureDerBytes.
// The version comes from the manifest at the top of the archive (update_manifest.h) and must be
// newer than the running shell's.
#pragma once
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ixo {

struct SignedUpdate {
  std::string publisherKeyPem;  // empty: updates are not signed
  std::string userAgent;
  std::string archiveUrl;
  std::filesystem::path archive;  // the downloaded archive, its digest already checked
  std::filesystem::path work;     // the work folder
  std::string archiveSha256Hex;   // 64 lower-case hexadecimal digits
  std::string runningVersion;     // the shell's own version ("1.1.83")
  std::stop_token stop;           // a stop request cancels the signature's download
};

// nullopt: the update may be extracted. Otherwise the "error" message ("Signature invalide",
// "Version plus ancienne", ...); the downloaded archive has then been removed. A stop request
// during the signature's download ends it at once as a refusal.
std::optional<std::string> checkSignedUpdate(const SignedUpdate& update);

// The address of an archive's signature: ".sig" after the path, before the query.
std::string signatureAddress(std::string_view archiveUrl);

// The key's fingerprint: SHA-256 of its DER SubjectPublicKeyInfo, 64 lower-case hexadecimal
// digits (`openssl pkey -pubin -outform DER | sha256sum`). Empty for a key that does not parse.
std::string publisherKeyFingerprint(std::string_view pem);

// What the log's start banner and --version say about updates, after "mise a jour : ":
// "signees par la cle sha256:<fingerprint>", or "non signees (aucune cle de publication)".
std::string updateSigningText(std::string_view pem);

}  // namespace ixo
