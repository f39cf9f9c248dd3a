// The full path of the running program, whatever its length (a package unzipped deep in a
// folder tree may lie beyond the classic 260-character limit). Empty when the system cannot tell.
// Windows: executable_path_win.cpp; elsewhere: executable_path_posix.cpp (/proc/self/exe).
#pragma once
#include <filesystem>

namespace ixo::os {

std::filesystem::path executablePath();

}  // namespace ixo::os
