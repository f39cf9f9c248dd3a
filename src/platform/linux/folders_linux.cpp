#include "platform/linux/folders_linux.h"

#include <cstdlib>
#include <system_error>

#include "common/text.h"

namespace ixo::gtkhost {

namespace {

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool debugModeFrom(const char* value) { return value != nullptr && value[0] == '1'; }

LaunchSettings readLaunchSettings() {
  LaunchSettings settings;
  settings.dataDirOverride = envValue("IXO_DATA_DIR");
  settings.debugMode = debugModeFrom(std::getenv("IXO_DEBUG"));
  settings.cdpPort = envValue("IXO_CDP_PORT");
  return settings;
}

std::filesystem::path executableDir() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return exe.parent_path();
}

std::filesystem::path webDirFrom(const std::filesystem::path& exeDir,
                                 const std::vector<std::string>& args) {
  std::filesystem::path webDir = exeDir / "web";
  constexpr std::string_view kWebArgument = "--web=";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (startsWith(args[i], kWebArgument)) webDir = args[i].substr(kWebArgument.size());
  }
  return webDir;
}

std::string playlistFrom(const std::vector<std::string>& args) {
  std::string playlist;
  constexpr std::string_view kPlaylistArgument = "--playlist=";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (startsWith(args[i], kPlaylistArgument)) playlist = args[i].substr(kPlaylistArgument.size());
  }
  return playlist;
}

std::filesystem::path dataDirFrom(const LaunchSettings& settings) {
  if (!settings.dataDirOverride.empty()) return settings.dataDirOverride;
  std::filesystem::path base = envValue("XDG_DATA_HOME");
  if (base.empty() || !base.is_absolute()) base = std::filesystem::path(envValue("HOME")) / ".local/share";
  return base / "IXO TV";
}

}  // namespace ixo::gtkhost
