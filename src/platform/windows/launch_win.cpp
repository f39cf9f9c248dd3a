#include "platform/windows/launch_win.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "os/executable_path.h"
#include "platform/windows/wide_text_win.h"

namespace ixo::winhost {

EnvironmentReader processEnvironment() {
  return [](const char* name, std::size_t capacity) -> std::optional<std::string> {
    std::wstring value(capacity, L'\0');
    const DWORD n = GetEnvironmentVariableW(wide(name).c_str(), value.data(), static_cast<DWORD>(capacity));
    // 0: unset, or set and empty; past the buffer: too long, taken as unset.
    if (n == 0 || n >= capacity) return std::nullopt;
    value.resize(n);
    return narrow(value);
  };
}

std::vector<std::string> commandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

std::filesystem::path executableDir() {
  const std::wstring full = os::executablePath().native();
  const std::size_t slash = full.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::filesystem::path() : std::filesystem::path(full.substr(0, slash));
}

std::filesystem::path dataDirFrom(const LaunchSettings& settings) {
  if (!settings.dataDirOverride.empty()) return pathFromUtf8(settings.dataDirOverride);
  std::wstring base;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) base = known;
  CoTaskMemFree(known);
  return base + L"\\IXO TV";
}

}  // namespace ixo::winhost
