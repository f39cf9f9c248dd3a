/*
 * Maps an artwork address to one that can be opened outside the page, or to an empty string. Web
 * addresses return at once; others are reduced to a path starting with "/", which either carries a
 * relay target or names a file under webDir.
 */
#include "relay/media_art.h"

#include <system_error>

#include "common/text.h"
#include "relay/page_relay_request.h"

namespace ixo {
namespace {

bool isWebAddress(std::string_view address) {
  return istartsWith(address, "http://") || istartsWith(address, "https://");
}

// A colon counts only before the first "/", "?" or "#": "data:x" has a scheme, "a/b:c" has none.
bool hasScheme(std::string_view address) {
  const std::size_t colon = address.find(':');
  return colon != std::string_view::npos && colon < address.find_first_of("/?#");
}

}  // namespace

std::string artAddressForDesktop(std::string_view address, std::string_view originPrefix,
                                 const std::filesystem::path& webDir) {
  if (isWebAddress(address)) return std::string(address);
  std::string path;
  if (!originPrefix.empty() && startsWith(address, originPrefix)) {
    path = "/" + std::string(address.substr(originPrefix.size()));
  } else if (address.empty() || hasScheme(address) || startsWith(address, "//")) {
    return {};
  } else {
    path = startsWith(address, "/") ? std::string(address) : "/" + std::string(address);
  }
  if (startsWith(path, "/__proxy")) {
    const std::string target = relayTargetFromUri(path);
    return isRelayableTarget(target) ? target : std::string();
  }
  // Decoding comes before the cut and the checks, so encoded characters count too: "/a%3Fb"
  // becomes "/a".
  std::string decoded = percentDecode(path);
  decoded.resize(std::min(decoded.size(), decoded.find_first_of("?#")));
  if (decoded.size() < 2 || decoded.find("..") != std::string::npos || decoded.find(':') != std::string::npos ||
      decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) {
    return {};
  }
  // Appended with += because the operator "/" would let a path with a root replace webDir.
  std::filesystem::path file = webDir;
  file += std::filesystem::path(std::u8string(decoded.begin(), decoded.end()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  const std::u8string absolute = std::filesystem::absolute(file, ec).lexically_normal().generic_u8string();
  return fileUriFromPath(std::string(absolute.begin(), absolute.end()));
}

}  // namespace ixo
