// The libVLC 3 functions the player calls, found at run time in libvlc and libvlccore.
// Types come from libVLC's public headers (<vlc/vlc.h>); the two libvlccore functions that set
// an object variable are declared here with the ABI of libvlccore 3 (vlc_common.h,
// vlc_variables.h), which needs plugin headers we do not pull into the core.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include <vlc/vlc.h>

namespace ixo {

// libvlccore's vlc_value_t: same members, same size and passing convention.
union VlcValue {
  std::int64_t i_int;
  bool b_bool;
  float f_float;
  char* psz_string;
  void* p_address;
  void* p_list;
  struct {
    std::int32_t x;
    std::int32_t y;
  } coords;
};
inline constexpr int kVlcVarInteger = 0x0030;  // VLC_VAR_INTEGER
using VarCreateFn = int (*)(void* object, const char* name, int type);
using VarSetCheckedFn = int (*)(void* object, const char* name, int type, VlcValue value);

#define IXO_VLC_FUNCTIONS(X)                                                                  \
  X(libvlc_new) X(libvlc_release) X(libvlc_set_user_agent) X(libvlc_set_app_id)               \
  X(libvlc_log_set) X(libvlc_log_unset) X(libvlc_log_get_context)                             \
  X(libvlc_media_player_new) X(libvlc_media_player_release)                                   \
  X(libvlc_media_player_set_hwnd) X(libvlc_video_set_callbacks)                               \
  X(libvlc_video_set_format_callbacks) X(libvlc_video_set_key_input)                          \
  X(libvlc_video_set_mouse_input) X(libvlc_media_player_event_manager) X(libvlc_event_attach) \
  X(libvlc_media_player_play) X(libvlc_media_player_stop) X(libvlc_media_player_set_pause)    \
  X(libvlc_media_player_get_state) X(libvlc_media_player_is_seekable)                         \
  X(libvlc_media_player_set_time) X(libvlc_media_player_get_time)                             \
  X(libvlc_media_player_get_length) X(libvlc_media_player_set_rate)                           \
  X(libvlc_video_set_crop_geometry) X(libvlc_audio_set_volume) X(libvlc_audio_get_volume)     \
  X(libvlc_media_new_location) X(libvlc_media_add_option) X(libvlc_media_player_set_media)    \
  X(libvlc_media_release) X(libvlc_media_player_get_media) X(libvlc_video_get_track_count)    \
  X(libvlc_media_tracks_get) X(libvlc_media_tracks_release) X(libvlc_audio_get_track)         \
  X(libvlc_video_get_spu) X(libvlc_audio_get_track_description)                               \
  X(libvlc_video_get_spu_description) X(libvlc_track_description_list_release)                \
  X(libvlc_audio_set_track) X(libvlc_video_set_spu) X(libvlc_media_player_add_slave)          \
  X(libvlc_media_get_stats) X(libvlc_video_get_size) X(libvlc_video_get_track)

struct VlcApi {
#define IXO_VLC_MEMBER(name) decltype(&::name) name = nullptr;
  IXO_VLC_FUNCTIONS(IXO_VLC_MEMBER)
#undef IXO_VLC_MEMBER
  VarCreateFn var_Create = nullptr;
  VarSetCheckedFn var_SetChecked = nullptr;
  // Where this libVLC keeps the cache of its plugins (empty when unknown).
  std::filesystem::path pluginCache;
};

// Loads both libraries (empty names: the platform's defaults) and every function. On failure
// returns false with a short reason (the library or the symbol that is missing).
bool loadVlcApi(const std::string& vlcLibrary, const std::string& coreLibrary, VlcApi& api,
                std::string& reason);

// The plugin cache of the libVLC whose libvlccore is coreFile: plugins/plugins.dat beside it on
// Windows, vlc/plugins/plugins.dat beside it elsewhere.
std::filesystem::path vlcPluginCacheFile(const std::filesystem::path& coreFile);

// Logs once per process when the plugin cache is missing: libVLC then opens every plugin at
// each start (about 0.2 s, several seconds on a cold disk). Distributions build the cache when
// VLC's cache tool is installed (Debian: libvlc-bin).
void noteMissingPluginCache(const std::filesystem::path& cache);

}  // namespace ixo
