#include "player/vlc_api.h"

#include "player/dynamic_library.h"

namespace ixo {
namespace {

#ifdef _WIN32
constexpr const char* kDefaultVlc = "libvlc.dll";
constexpr const char* kDefaultCore = "libvlccore.dll";
#else
constexpr const char* kDefaultVlc = "libvlc.so.5";
constexpr const char* kDefaultCore = "libvlccore.so.9";
#endif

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

bool loadVlcApi(const std::string& vlcLibrary, const std::string& coreLibrary, VlcApi& api,
                std::string& reason) {
  const std::string coreName = coreLibrary.empty() ? kDefaultCore : coreLibrary;
  const std::string vlcName = vlcLibrary.empty() ? kDefaultVlc : vlcLibrary;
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
#define IXO_VLC_FIND(name) \
  if (!find(vlc, #name, api.name, reason)) return false;
  IXO_VLC_FUNCTIONS(IXO_VLC_FIND)
#undef IXO_VLC_FIND
  return find(core, "var_Create", api.var_Create, reason) &&
         find(core, "var_SetChecked", api.var_SetChecked, reason);
}

}  // namespace ixo
