#include "player/vlc_location.h"

#include <windows.h>

#include <system_error>

namespace ixo {
namespace {

namespace fs = std::filesystem;

bool holdsVlc(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / L"libvlc.dll", ec);
}

std::wstring registryText(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VideoLAN\\VLC", name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, value, &bytes) != ERROR_SUCCESS)
    return {};
  return value;
}

// An installed VLC 3 (another major version has another programming interface).
std::optional<fs::path> installedVlc() {
  const std::wstring version = registryText(L"Version");
  if (!version.empty() && version.rfind(L"3.", 0) != 0) return std::nullopt;
  std::wstring folder = registryText(L"InstallDir");
  if (folder.empty()) folder = registryText(nullptr);  // the key's default value names it too
  if (folder.empty()) return std::nullopt;
  return fs::path(folder);
}

}  // namespace

std::optional<VlcFolder> findVlcFolder(const fs::path& exeDir) {
  if (holdsVlc(exeDir)) return VlcFolder{exeDir, "a cote de l'executable"};
  if (holdsVlc(exeDir / L"vlc")) return VlcFolder{exeDir / L"vlc", "dossier vlc a cote de l'executable"};
  if (const auto installed = installedVlc(); installed && holdsVlc(*installed))
    return VlcFolder{*installed, "VLC installe"};
  return std::nullopt;
}

fs::path executableFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

}  // namespace ixo
