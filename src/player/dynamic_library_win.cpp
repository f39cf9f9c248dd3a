#include "player/dynamic_library.h"

#include <windows.h>

#include "common/text.h"

namespace ixo {

void* openLibrary(const std::string& name, std::string& error) {
  const std::u16string wide = utf8ToUtf16(name);
  const auto* path = reinterpret_cast<const wchar_t*>(wide.c_str());
  // A full path: the library's own folder is searched first for the libraries it depends on
  // (libvlc.dll finds libvlccore.dll beside it).
  const bool fullPath = name.find_first_of("\\/") != std::string::npos;
  HMODULE module = fullPath ? LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : LoadLibraryW(path);
  if (module == nullptr) error = "LoadLibraryW " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}

void* librarySymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

std::filesystem::path libraryFile(void* library) {
  if (library == nullptr) return {};
  // Grown until the name fits: a package unpacked deep in a folder tree passes MAX_PATH.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(library), name.data(),
                                       static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) return std::filesystem::path(name.substr(0, n));
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace ixo
