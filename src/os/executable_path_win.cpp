#include "os/executable_path.h"

#include <windows.h>

#include <string>

namespace ixo::os {

std::filesystem::path executablePath() {
  // GetModuleFileNameW cuts the path to the buffer without failing: grow until it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return {};
    if (n < size) {
      path.resize(n);
      return path;
    }
    if (size >= 32768) return {};  // longer than any path the system allows
    path.resize(static_cast<std::size_t>(size) * 2);
  }
}

}  // namespace ixo::os
