/*
 * Turns the environment and command line into one LaunchSettings value, then derives the web
 * folder from it. Variables are read through the host's callback, so nothing here calls the system
 * for them.
 */
#include "app/launch_settings.h"

#include "common/text.h"

namespace ixo {
namespace {

// The text after the last argument beginning with prefix, the program name left out.
std::optional<std::string> lastArgument(const std::vector<std::string>& args, std::string_view prefix) {
  // Stays nullopt without a match, while a bare "--web=" gives an empty string; "--web=a --web=b"
  // gives "b".
  std::optional<std::string> value;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (startsWith(args[i], prefix)) value = args[i].substr(prefix.size());
  }
  return value;
}

}  // namespace

LaunchSettings readLaunchSettings(const std::vector<std::string>& args, const EnvironmentReader& env) {
  LaunchSettings settings;
  settings.dataDirOverride = env("IXO_DATA_DIR", 260).value_or("");
  const std::string debug = env("IXO_DEBUG", 8).value_or("");
  // The empty test guards debug[0]; "10" turns debugging on, "true" does not.
  settings.debugMode = !debug.empty() && debug[0] == '1';
  settings.cdpPort = env("IXO_CDP_PORT", 16).value_or("");
  settings.webDir = lastArgument(args, "--web=");
  settings.playlist = lastArgument(args, "--playlist=").value_or("");
  return settings;
}

std::filesystem::path webDirFrom(const std::filesystem::path& exeDir, const LaunchSettings& settings) {
  return settings.webDir ? pathFromUtf8(*settings.webDir) : exeDir / "web";
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  const std::u16string wide = utf8ToUtf16(utf8);
  // wchar_t is 16 bits on Windows, so units copy one for one and surrogate pairs survive.
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(utf8));  // file names are bytes here
#endif
}

}  // namespace ixo
