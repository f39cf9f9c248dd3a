// What the Windows shell reads at start: the environment, the command line and its folders
// (the launch rules themselves are app/launch_settings.h, the same on both hosts).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "app/launch_settings.h"

namespace ixo::winhost {

// The process's environment (GetEnvironmentVariableW into a buffer of the given capacity: a
// longer value counts as unset), as UTF-8.
EnvironmentReader processEnvironment();

// The process's arguments, split with the system's rules (the first one is the program), as
// UTF-8.
std::vector<std::string> commandLineArguments();

// The folder of the executable, without a trailing backslash.
std::filesystem::path executableDir();

// IXO_DATA_DIR as it stands, else the local application-data folder followed by "\IXO TV".
std::filesystem::path dataDirFrom(const LaunchSettings& settings);

}  // namespace ixo::winhost
