/*
 * Wraps dlopen, dlsym and dlinfo; the handle from openLibrary is what the other two functions
 * take.
 */
#include "player/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

namespace ixo {

void* openLibrary(const std::string& name, std::string& error) {
  // RTLD_NOW resolves undefined symbols here, so a missing one fails the load rather than a later
  // call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen";
  }
  return handle;
}

void* librarySymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

std::filesystem::path libraryFile(void* library) {
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr)
    return {};
  return map->l_name;
}

}  // namespace ixo
