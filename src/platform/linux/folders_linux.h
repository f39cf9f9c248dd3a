// The Linux shell's folders and its environment (the launch rules themselves are
// app/launch_settings.h, the same on both hosts).
#pragma once
#include <filesystem>

#include "app/launch_settings.h"

namespace ixo::gtkhost {

// The process's environment (getenv), values of any length.
EnvironmentReader processEnvironment();

// Folder of the running executable (/proc/self/exe), without a trailing separator.
std::filesystem::path executableDir();

// IXO_DATA_DIR when set, otherwise $XDG_DATA_HOME/IXO TV ($HOME/.local/share/IXO TV when
// XDG_DATA_HOME is unset or not absolute).
std::filesystem::path dataDirFrom(const LaunchSettings& settings);

}  // namespace ixo::gtkhost
