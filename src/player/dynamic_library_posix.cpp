#include "player/dynamic_library.h"

#include <dlfcn.h>

namespace ixo {

void* openLibrary(const std::string& name, std::string& error) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen";
  }
  return handle;
}

void* librarySymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

}  // namespace ixo
