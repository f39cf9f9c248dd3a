/*
 * Opens libVLC's two libraries at run time and fills a VlcApi with the addresses of their
 * functions. A library that can't be opened or a function that isn't found ends the load at once,
 * with the cause in the reason text. The place of the plugin cache is worked out from where the
 * core library was really loaded, and a separate check logs when that file is absent.
 */
#include "player/vlc_api.h"

#include <mutex>
#include <system_error>

#include "common/log.h"
#include "player/dynamic_library.h"
#include "player/vlc_location.h"

namespace ixo {
namespace {

#ifdef _WIN32
constexpr const char* kDefaultVlc = "libvlc.dll";
constexpr const char* kDefaultCore = "libvlccore.dll";
#else
constexpr const char* kDefaultVlc = "libvlc.so.5";
constexpr const char* kDefaultCore = "libvlccore.so.9";
#endif

// Fn is deduced from the member that receives the address, so that member's declared type must
// match the real function; the cast can't check it.
template <typename Fn>
bool find(void* library, const char* name, Fn& out, std::string& reason) {
  void* address = librarySymbol(library, name);
  if (address == nullptr) {
    reason = std::string("fonction absente : ") + name;
    return false;
  }
  out = reinterpret_cast<Fn>(address);
  return true;
}

}  // namespace

// On failure api may be partly filled, so its pointers are to be used only after a true result.
bool loadVlcApi(const std::string& vlcLibrary, const std::string& coreLibrary, VlcApi& api,
                std::string& reason) {
  std::string coreName = coreLibrary.empty() ? kDefaultCore : coreLibrary;
  std::string vlcName = vlcLibrary.empty() ? kDefaultVlc : vlcLibrary;
#ifdef _WIN32
  // Windows has no system copy: load both from the folder found, by full path.
  if (vlcLibrary.empty() && coreLibrary.empty()) {
    // The search runs only when neither name was given; a single given name leaves the other at
    // its default.
    const std::optional<VlcFolder> found = findVlcFolder(executableFolder());
    if (!found) {
      reason = "libvlc.dll introuvable (ni a cote de l'executable, ni dans vlc\\, ni VLC 3 installe)";
      return false;
    }
    const std::u8string folder = found->folder.u8string();
    // The UTF-8 bytes are copied unchanged from char8_t to char, so accented folder names survive.
    const std::string folderText(folder.begin(), folder.end());
    logMessage("vlc : libVLC chargee depuis %s (%s)", folderText.c_str(), found->way.c_str());
    coreName = folderText + "\\" + kDefaultCore;
    vlcName = folderText + "\\" + kDefaultVlc;
  }
#endif
  std::string error;
  // libvlccore first: libvlc depends on it, and on Windows it must be found beside libvlc.
  void* core = openLibrary(coreName, error);
  if (core == nullptr) {
    reason = coreName + " introuvable (" + error + ")";
    return false;
  }
  void* vlc = openLibrary(vlcName, error);
  if (vlc == nullptr) {
    reason = vlcName + " introuvable (" + error + ")";
    return false;
  }
  if (const std::filesystem::path coreFile = libraryFile(core); !coreFile.empty())
    api.pluginCache = vlcPluginCacheFile(coreFile);
// #name turns each listed function into both its symbol name and its member of api, so the two
// can't drift apart.
#define IXO_VLC_FIND(name) \
  if (!find(vlc, #name, api.name, reason)) return false;
  IXO_VLC_FUNCTIONS(IXO_VLC_FIND)
#undef IXO_VLC_FIND
  return find(core, "var_Create", api.var_Create, reason) &&
         find(core, "var_SetChecked", api.var_SetChecked, reason);
}

std::filesystem::path vlcPluginCacheFile(const std::filesystem::path& coreFile) {
#ifdef _WIN32
  return coreFile.parent_path() / "plugins" / "plugins.dat";
#else
  return coreFile.parent_path() / "vlc" / "plugins" / "plugins.dat";
#endif
}

void noteMissingPluginCache(const std::filesystem::path& cache) {
  std::error_code ec;
  // The error_code overload doesn't throw; a path that can't be examined counts as missing.
  if (cache.empty() || std::filesystem::is_regular_file(cache, ec)) return;
  // The flag is shared by the whole process: only the first missing cache is logged, even if a
  // later call names another path.
  static std::once_flag once;
  std::call_once(once, [&] {
    const std::u8string text = cache.u8string();
    logMessage("vlc : pas de cache des modules (%s) : chaque demarrage les parcourt tous",
               std::string(text.begin(), text.end()).c_str());
  });
}

}  // namespace ixo
