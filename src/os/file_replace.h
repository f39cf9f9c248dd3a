// Moving a file over another one in a single step, so that readers see either the old or the
// new file, never a mix. Linux: rename(2) (file_replace_posix.cpp). Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING (file_replace_win.cpp).
#pragma once
#include <filesystem>

namespace ixo::os {

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Waits until the file's content has reached the disk. Called before a file replaces another,
// so that a power cut right after the replace cannot leave an empty or partial file in its place.
bool flushFileToDisk(const std::filesystem::path& file);

}  // namespace ixo::os
