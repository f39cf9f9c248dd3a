/*
 * Reads the kernel's link to the running executable; an error yields an empty path, not an
 * exception.
 */
#include "os/executable_path.h"

#include <system_error>

namespace ixo::os {

std::filesystem::path executablePath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace ixo::os
