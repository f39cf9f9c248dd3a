// Whether a folder accepts new files: a temporary file ".ecriture-test" is created there and
// removed at once. Linux: writable_folder_posix.cpp. Windows: writable_folder_win.cpp
// (FILE_FLAG_DELETE_ON_CLOSE).
#pragma once
#include <filesystem>

namespace ixo::os {

bool isFolderWritable(const std::filesystem::path& folder);

}  // namespace ixo::os
