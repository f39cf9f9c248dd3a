// Where the player loads libVLC from. On Windows, in this order: beside the executable (the
// package), a vlc\ folder beside it, then an installed 64-bit VLC 3 (its registry entry
// HKLM\SOFTWARE\VideoLAN\VLC: InstallDir, else the folder of vlc.exe, the key's default value).
// libvlc.dll and libvlccore.dll are loaded from the folder found, so that libVLC finds
// libvlccore.dll and its plugins\ folder beside them.
// Elsewhere the system's library path is used (no folder).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace ixo {

struct VlcFolder {
  std::filesystem::path folder;
  std::string way;  // for the log: which rule found it
};

// The first folder that holds libvlc.dll, or nothing (always nothing outside Windows).
std::optional<VlcFolder> findVlcFolder(const std::filesystem::path& exeDir);

#ifdef _WIN32
// The folder of an installed VLC from its registry values: InstallDir, else the folder of the
// program named by the key's default value (a folder named there is taken as it is).
std::filesystem::path installedVlcFolder(const std::wstring& installDir, const std::wstring& defaultValue);
#endif

// The folder of the running executable.
std::filesystem::path executableFolder();

}  // namespace ixo
