/*
 * Creates the test file with no sharing, so nobody else can open it meanwhile, and lets Windows
 * delete it when the handle closes.
 */
#include "os/writable_folder.h"

#include <windows.h>

namespace ixo::os {

bool isFolderWritable(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / L".ecriture-test";
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace ixo::os
