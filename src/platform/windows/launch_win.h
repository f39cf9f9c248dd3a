// What the Windows shell reads at start: the environment, the command line and its folders.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ixo::winhost {

struct LaunchSettings {
  std::wstring dataDirOverride;  // IXO_DATA_DIR (up to 259 characters), empty when unset
  bool debugMode = false;        // IXO_DEBUG begins with "1"
  std::wstring cdpPort;          // IXO_CDP_PORT (up to 15 characters)
};

LaunchSettings readLaunchSettings();

// The process's arguments, split with the system's rules (the first one is the program).
std::vector<std::wstring> commandLineArguments();

// The folder of the executable, without a trailing backslash.
std::filesystem::path executableDir();

// ExeDir\web, or the text after the last "--web=" argument (the program name is not considered).
std::filesystem::path webDirFrom(const std::filesystem::path& exeDir, const std::vector<std::wstring>& args);

// IXO_DATA_DIR as it stands, else the local application-data folder followed by "\IXO TV".
std::filesystem::path dataDirFrom(const LaunchSettings& settings);

}  // namespace ixo::winhost
