// The manifest a signed update carries at the top of its archive ("manifeste.txt"): UTF-8 text,
// one "name=value" per line (LF or CRLF). "version" is required, once; other names are left to
// later versions of the shell and ignored. A version is one to four decimal numbers separated by
// dots ("1.1.84"), each without a leading zero (but "0") and of at most nine digits. Being inside
// the signed archive, the manifest is covered by the publisher's signature.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ixo {

inline constexpr const char* kManifestName = "manifeste.txt";
// Larger manifests are refused before they are read whole.
inline constexpr std::size_t kMaxManifestBytes = 4096;

using ShellVersion = std::vector<std::uint32_t>;

// "1.1.84" -> {1, 1, 84}; nullopt when it does not follow the rule above.
std::optional<ShellVersion> parseShellVersion(std::string_view text);

// The manifest's version; nullopt for a manifest that breaks the rules (no version, two of
// them, a line without "=", a control character, more than kMaxManifestBytes).
std::optional<ShellVersion> parseManifestVersion(std::string_view manifest);

// Whether a is newer than b; missing numbers count as 0 ("1.2" equals "1.2.0").
bool isNewerVersion(const ShellVersion& a, const ShellVersion& b);

}  // namespace ixo
