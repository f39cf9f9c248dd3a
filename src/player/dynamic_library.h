// Loads a shared library at run time and finds its symbols (dlopen / LoadLibraryW). A loaded
// library stays loaded for the life of the process: libVLC does not support being unloaded
// while its threads may still run.
#pragma once
#include <filesystem>
#include <string>

namespace ixo {

// The library handle, or null when it cannot be loaded; error receives the system's reason.
void* openLibrary(const std::string& name, std::string& error);
// The address of a symbol of an open library, or null.
void* librarySymbol(void* library, const char* symbol);
// The file an open library was loaded from, or an empty path when the system does not say.
std::filesystem::path libraryFile(void* library);

}  // namespace ixo
