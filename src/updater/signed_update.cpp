#include "updater/signed_update.h"

#include <system_error>

#include "common/log.h"
#include "net/http.h"
#include "net/url.h"
#include "os/sha256.h"
#include "updater/install_platform.h"
#include "updater/update_manifest.h"
#include "updater/update_signature.h"
#include "updater/update_verify.h"

namespace ixo {
namespace fs = std::filesystem;

namespace {

constexpr const char* kBadSignature = "Signature invalide";

// The signature's bytes, or nullopt (logged) when it cannot be had: no answer, a status other
// than 200 (a refused https-to-http redirect included), or more bytes than a signature has; or
// when stop is requested (not logged: the shell is closing).
std::optional<std::string> fetchSignature(const std::string& userAgent, const std::string& address,
                                          const std::stop_token& stop) {
  const auto url = net::parseHttpUrl(address);
  const auto session = net::openHttpSession({userAgent, {15000, 15000, 30000, 60000}, false});
  if (!url || !session) return std::nullopt;
  net::HttpRequest request;
  request.url = *url;  // the default redirect rule, as for the archive: never from https to http
  const auto exchange = session->open(request);
  if (!exchange) {
    logMessage("mise a jour : signature injoignable");
    return std::nullopt;
  }
  const std::stop_callback cancel(stop, [&exchange] { exchange->cancel(); });
  if (!exchange->send()) {
    if (!stop.stop_requested()) logMessage("mise a jour : signature injoignable (WinHTTP %u)", exchange->error());
    return std::nullopt;
  }
  if (exchange->status() != 200) {
    logMessage("mise a jour : signature non obtenue (HTTP %d)", exchange->status());
    return std::nullopt;
  }
  // Held in a buffer one byte larger than the largest signature: a longer answer is refused
  // as soon as that byte arrives, whatever its announced length.
  char bytes[kMaxSignatureDerBytes + 1];
  std::size_t held = 0;
  while (held < sizeof bytes) {
    const net::ReadResult got = exchange->read(bytes + held, sizeof bytes - held);
    if (got.error != net::httperr::kNone) {
      if (!stop.stop_requested()) logMessage("mise a jour : signature interrompue (WinHTTP %u)", got.error);
      return std::nullopt;
    }
    if (got.bytes == 0) return std::string(bytes, held);
    held += got.bytes;
  }
  exchange->cancel();
  logMessage("mise a jour : signature refusee (plus de %u octets)", static_cast<unsigned>(kMaxSignatureDerBytes));
  return std::nullopt;
}

std::optional<Sha256Digest> digestFromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Sha256Digest digest;
  for (std::size_t i = 0; i < 32; ++i) {
    int byte = 0;
    for (char c : hex.substr(2 * i, 2)) {
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return std::nullopt;
      byte = byte * 16 + v;
    }
    digest[i] = static_cast<std::uint8_t>(byte);
  }
  return digest;
}

// nullopt when the archive is signed by the key; otherwise the error message.
std::optional<std::string> checkSignature(const SignedUpdate& u) {
  const auto key = parsePublisherKeyPem(u.publisherKeyPem);
  if (!key) {
    logMessage("mise a jour : cle de publication illisible");
    return kBadSignature;
  }
  const auto bytes = fetchSignature(u.userAgent, signatureAddress(u.archiveUrl), u.stop);
  if (!bytes) return kBadSignature;
  const auto signature = parseSignatureDer(*bytes);
  const auto digest = digestFromHex(u.archiveSha256Hex);
  if (!signature || !digest || !verifyP256Signature(*key, *digest, *signature)) {
    logMessage("mise a jour : signature invalide pour la cle %s", publisherKeyFingerprint(u.publisherKeyPem).c_str());
    return kBadSignature;
  }
  return std::nullopt;
}

// nullopt when the signed archive's manifest names a version newer than the running one.
std::optional<std::string> checkVersion(const SignedUpdate& u) {
  std::string manifest;
  switch (installplatform::readArchiveEntry(u.archive, kManifestName, kMaxManifestBytes, u.work, manifest)) {
    case installplatform::EntryRead::Absent: return "Archive incomplète (" + std::string(kManifestName) + " absent)";
    case installplatform::EntryRead::Unreadable: return "Archive illisible";
    case installplatform::EntryRead::Found: break;
  }
  const auto offered = parseManifestVersion(manifest);
  if (!offered) {
    logMessage("mise a jour : manifeste illisible");
    return "Archive illisible";
  }
  const auto running = parseShellVersion(u.runningVersion);
  if (!running || !isNewerVersion(*offered, *running)) {
    logMessage("mise a jour : version proposee pas plus recente que %s", u.runningVersion.c_str());
    return "Version plus ancienne";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> checkSignedUpdate(const SignedUpdate& update) {
  if (update.publisherKeyPem.empty()) return std::nullopt;
  auto error = checkSignature(update);
  if (!error) error = checkVersion(update);
  if (error) {
    std::error_code ec;
    fs::remove(update.archive, ec);  // nothing of a refused update stays
  }
  return error;
}

std::string signatureAddress(std::string_view archiveUrl) {
  auto url = net::parseHttpUrl(archiveUrl);
  if (!url) return {};
  url->pathAndQuery.insert(url->path().size(), ".sig");
  return url->toString();
}

std::string publisherKeyFingerprint(std::string_view pem) {
  const auto key = parsePublisherKeyPem(pem);
  return key ? os::sha256Hex(key->spki) : std::string();
}

std::string updateSigningText(std::string_view pem) {
  if (pem.empty()) return "non signees (aucune cle de publication)";
  const std::string fingerprint = publisherKeyFingerprint(pem);
  if (fingerprint.empty()) return "cle de publication illisible, aucune ne sera installee";
  return "signees par la cle sha256:" + fingerprint;
}

}  // namespace ixo
