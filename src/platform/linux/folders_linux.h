// The shell's three folders and its settings from the environment and the command line.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ixo::gtkhost {

struct LaunchSettings {
  std::string dataDirOverride;  // IXO_DATA_DIR (empty: not set)
  bool debugMode = false;       // IXO_DEBUG starts with "1"
  std::string cdpPort;          // IXO_CDP_PORT (empty: not set)
};

// Reads IXO_DATA_DIR, IXO_DEBUG and IXO_CDP_PORT.
LaunchSettings readLaunchSettings();

// IXO_DEBUG counts when it is set and its first character is "1" (1, 10 and 1x all count).
bool debugModeFrom(const char* value);

// Folder of the running executable (/proc/self/exe), without a trailing separator.
std::filesystem::path executableDir();

// exeDir/web, replaced by the text after "--web=" of every argument from the second on that
// begins with it (case-sensitive; the last one wins).
std::filesystem::path webDirFrom(const std::filesystem::path& exeDir,
                                 const std::vector<std::string>& args);

// The playlist address the start page is opened with: the text after "--playlist=" of the
// last argument from the second on that begins with it; empty when there is none. The start
// page then gets "?playlist=<address, percent-encoded>", which the web UI reads.
std::string playlistFrom(const std::vector<std::string>& args);

// IXO_DATA_DIR when set, otherwise $XDG_DATA_HOME/IXO TV ($HOME/.local/share/IXO TV when
// XDG_DATA_HOME is unset or not absolute).
std::filesystem::path dataDirFrom(const LaunchSettings& settings);

}  // namespace ixo::gtkhost
