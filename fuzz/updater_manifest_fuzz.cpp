// The manifest parser on arbitrary bytes: it must never crash; a version it reads prints back
// to a manifest that reads the same, and the order of versions is strict (never a < a, never
// both a < b and b < a).
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = ixo::parseManifestVersion(text);
  if (!version) return 0;
  if (version->empty() || version->size() > 4) __builtin_trap();
  std::string printed;
  for (std::uint32_t n : *version) printed += (printed.empty() ? "" : ".") + std::to_string(n);
  if (ixo::parseManifestVersion("version=" + printed + "\n") != version) __builtin_trap();
  if (ixo::isNewerVersion(*version, *version)) __builtin_trap();
  const ixo::ShellVersion running = {1, 1, 83};
  if (ixo::isNewerVersion(*version, running) && ixo::isNewerVersion(running, *version)) __builtin_trap();
  return 0;
}
