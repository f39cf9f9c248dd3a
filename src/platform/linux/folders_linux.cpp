/*
 * Works out the shell's folders from the launch settings, the environment and the link to the
 * running executable. The paths are only computed here; no folder is created.
 */
#include "platform/linux/folders_linux.h"

#include <cstdlib>
#include <system_error>

namespace ixo::gtkhost {

namespace {

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

EnvironmentReader processEnvironment() {
  // The size argument is ignored. An unset variable gives nullopt and one set to nothing gives an
  // empty string, a difference envValue() drops.
  return [](const char* name, std::size_t) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::filesystem::path executableDir() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the current folder stands in.
  if (error) return std::filesystem::current_path(error);
  return exe.parent_path();
}

std::filesystem::path dataDirFrom(const LaunchSettings& settings) {
  if (!settings.dataDirOverride.empty()) return settings.dataDirOverride;
  std::filesystem::path base = envValue("XDG_DATA_HOME");
  // With XDG_DATA_HOME "data" and HOME "/home/u", the relative value is passed over and the result
  // is "/home/u/.local/share/IXO TV".
  if (base.empty() || !base.is_absolute()) base = std::filesystem::path(envValue("HOME")) / ".local/share";
  return base / "IXO TV";
}

}  // namespace ixo::gtkhost
