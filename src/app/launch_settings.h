// What the shell reads at start from its environment and its command line, the same on both
// hosts: each host hands over its strings (as UTF-8) and makes its folders from the result.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ixo {

struct LaunchSettings {
  std::string dataDirOverride;        // IXO_DATA_DIR (empty: not set)
  bool debugMode = false;             // IXO_DEBUG starts with "1" (1, 10 and 1x all count)
  std::string cdpPort;                // IXO_CDP_PORT (empty: not set)
  std::optional<std::string> webDir;  // the text after the last "--web=" argument
  std::string playlist;               // the text after the last "--playlist=" argument; the Linux
                                      // shell's start page gets "?playlist=<it, percent-encoded>"
};

// The value of an environment variable, nullopt when it is unset. capacity is the buffer the
// Windows shell reads it into, terminator included: a longer value counts as unset there. The
// Linux shell takes values of any length.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name, std::size_t capacity)>;

// args is the command line with the program first, which is never taken as an argument. An
// argument counts when it begins with its name (case-sensitive); the last of each kind wins.
LaunchSettings readLaunchSettings(const std::vector<std::string>& args, const EnvironmentReader& env);

// exeDir/"web", or the "--web=" text as it stands.
std::filesystem::path webDirFrom(const std::filesystem::path& exeDir, const LaunchSettings& settings);

// A path from UTF-8 text (on Windows through UTF-16, never the ANSI code page).
std::filesystem::path pathFromUtf8(std::string_view utf8);

}  // namespace ixo
