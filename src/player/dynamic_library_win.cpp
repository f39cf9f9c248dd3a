#include "player/dynamic_library.h"

#include <windows.h>

#include "common/text.h"

namespace ixo {

void* openLibrary(const std::string& name, std::string& error) {
  const std::u16string wide = utf8ToUtf16(name);
  HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (module == nullptr) error = "LoadLibraryW " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}

void* librarySymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace ixo
