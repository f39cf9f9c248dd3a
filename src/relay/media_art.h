// The artwork address the page gives with "nowPlaying", made readable by other programs (the
// desktop's media controls fetch it themselves).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ixo {

// - an http:// or https:// address (scheme in any case) stays as it is;
// - a page relay address ("/__proxy?url=...", relative or under the application origin) gives
//   the relayed http(s) address;
// - an address of the application (under originPrefix, or a path without a scheme, taken from
//   the root) names a file of the UI folder: "file://" + its path when it is a regular file,
//   with the UI file server's rules (no "..", no ":", never outside the folder);
// - anything else (data:, file:, other schemes, a missing file): empty, no artwork.
std::string artAddressForDesktop(std::string_view address, std::string_view originPrefix,
                                 const std::filesystem::path& webDir);

}  // namespace ixo
