#include "os/package_identity.h"

#include <cstdlib>
#include <filesystem>

namespace ixo::os {

bool hasPackageIdentity() {
  std::error_code ec;
  if (std::filesystem::exists("/.flatpak-info", ec)) return true;  // every Flatpak sandbox has it
  const char* snap = std::getenv("SNAP");
  return snap != nullptr && *snap != '\0';
}

}  // namespace ixo::os
