/*
 * Turns the results of the Win32 move and flush calls into true or false.
 */
#include "os/file_replace.h"

#include <windows.h>

namespace ixo::os {

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool flushFileToDisk(const std::filesystem::path& file) {
  // FlushFileBuffers needs a handle with write access; OPEN_EXISTING makes a missing file an error
  // and does not create it.
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return flushed;
}

}  // namespace ixo::os
