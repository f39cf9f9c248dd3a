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

}  // namespace ixo
