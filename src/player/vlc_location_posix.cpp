#include "player/vlc_location.h"

#include <system_error>

namespace ixo {

std::optional<VlcFolder> findVlcFolder(const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path executableFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

}  // namespace ixo
