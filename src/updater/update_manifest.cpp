/*
 * Reads the version out of a manifest's text and orders two versions. parseManifestVersion walks
 * the lines and hands the value of the version line to parseShellVersion, whose number lists
 * isNewerVersion can then compare. A broken rule gives nullopt, even on a line after a good
 * version.
 */
#include "updater/update_manifest.h"

#include <algorithm>
#include <string>

namespace ixo {

std::optional<ShellVersion> parseShellVersion(std::string_view text) {
  ShellVersion version;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view number = text.substr(start, end - start);
    // Nine digits keep the value at or below 999999999, which fits 32 bits, so the multiplication
    // below cannot wrap.
    if (number.empty() || number.size() > 9 || (number.size() > 1 && number[0] == '0')) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    version.push_back(value);
    if (version.size() > 4) return std::nullopt;
    // A trailing dot does not end here: "1." goes round once more, finds an empty number and is
    // refused.
    if (end == text.size()) return version;
    start = end + 1;
  }
}

std::optional<ShellVersion> parseManifestVersion(std::string_view manifest) {
  if (manifest.size() > kMaxManifestBytes) return std::nullopt;
  std::optional<ShellVersion> version;
  std::size_t start = 0;
  while (start < manifest.size()) {
    std::size_t end = manifest.find('\n', start);
    if (end == std::string_view::npos) end = manifest.size();
    std::string_view line = manifest.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    if (line.substr(0, equals) != "version") continue;
    if (version) return std::nullopt;  // which one would count?
    version = parseShellVersion(line.substr(equals + 1));
    if (!version) return std::nullopt;
  }
  return version;
}

bool isNewerVersion(const ShellVersion& a, const ShellVersion& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    // The first difference decides, compared as numbers: 1.10 is newer than 1.9 because 10 > 9.
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace ixo
