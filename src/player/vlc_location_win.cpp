#include "player/vlc_location.h"

#include <windows.h>

#include <system_error>

#include "os/executable_path.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;

bool holdsVlc(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / L"libvlc.dll", ec);
}

// A text value of VLC's key in the 64-bit view, whatever its length; empty when missing.
std::wstring registryText(const wchar_t* name) {
  constexpr wchar_t kKey[] = L"SOFTWARE\\VideoLAN\\VLC";
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, name, kFlags, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
    return {};
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, name, kFlags, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
    return {};
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

}  // namespace

fs::path installedVlcFolder(const std::wstring& installDir, const std::wstring& defaultValue) {
  if (!installDir.empty()) return installDir;
  // VLC's installer writes the path of vlc.exe as the key's default value.
  const fs::path program(defaultValue);
  if (defaultValue.empty()) return {};
  return _wcsicmp(program.extension().c_str(), L".exe") == 0 ? program.parent_path() : program;
}

std::optional<VlcFolder> findVlcFolder(const fs::path& exeDir) {
  if (holdsVlc(exeDir)) return VlcFolder{exeDir, "a cote de l'executable"};
  if (holdsVlc(exeDir / L"vlc")) return VlcFolder{exeDir / L"vlc", "dossier vlc a cote de l'executable"};
  // An installed VLC 3 (another major version has another programming interface).
  const std::wstring version = registryText(L"Version");
  if (!version.empty() && version.rfind(L"3.", 0) != 0) return std::nullopt;
  const fs::path installed = installedVlcFolder(registryText(L"InstallDir"), registryText(nullptr));
  if (!installed.empty() && holdsVlc(installed)) return VlcFolder{installed, "VLC installe"};
  return std::nullopt;
}

fs::path executableFolder() { return os::executablePath().parent_path(); }

}  // namespace ixo
