/*
 * Names no VLC folder whatever directory is given; the executable's folder is its path's parent.
 */
#include "player/vlc_location.h"

#include "os/executable_path.h"

namespace ixo {

std::optional<VlcFolder> findVlcFolder(const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path executableFolder() { return os::executablePath().parent_path(); }

}  // namespace ixo
