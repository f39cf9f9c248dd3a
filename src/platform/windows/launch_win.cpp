#include "platform/windows/launch_win.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "os/executable_path.h"

namespace ixo::winhost {
namespace {

// The variable's value when it is set and fits in `capacity` characters (terminator included).
std::wstring readVariable(const wchar_t* name, DWORD capacity) {
  std::wstring value(capacity, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), capacity);
  if (n == 0 || n >= capacity) return {};
  value.resize(n);
  return value;
}

}  // namespace

LaunchSettings readLaunchSettings() {
  LaunchSettings s;
  s.dataDirOverride = readVariable(L"IXO_DATA_DIR", 260);
  const std::wstring debug = readVariable(L"IXO_DEBUG", 8);
  s.debugMode = !debug.empty() && debug[0] == L'1';
  s.cdpPort = readVariable(L"IXO_CDP_PORT", 16);
  return s;
}

std::vector<std::wstring> commandLineArguments() {
  std::vector<std::wstring> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

std::filesystem::path executableDir() {
  const std::wstring full = os::executablePath().native();
  const std::size_t slash = full.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::filesystem::path() : std::filesystem::path(full.substr(0, slash));
}

std::filesystem::path webDirFrom(const std::filesystem::path& exeDir, const std::vector<std::wstring>& args) {
  std::wstring web = exeDir.native() + L"\\web";
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind(L"--web=", 0) == 0) web = args[i].substr(6);
  }
  return web;
}

std::filesystem::path dataDirFrom(const LaunchSettings& settings) {
  if (!settings.dataDirOverride.empty()) return settings.dataDirOverride;
  std::wstring base;
  PWSTR known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) base = known;
  CoTaskMemFree(known);
  return base + L"\\IXO TV";
}

}  // namespace ixo::winhost
