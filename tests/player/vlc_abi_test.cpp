// The libvlccore declarations the player makes itself match libVLC's plugin headers.
#include <vlc_common.h>
#include <vlc_variables.h>

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "player/vlc_api.h"

TEST(VlcAbi, VariableFunctionsMatchLibvlccore) {
  static_assert(sizeof(ixo::VlcValue) == sizeof(vlc_value_t));
  static_assert(alignof(ixo::VlcValue) == alignof(vlc_value_t));
  static_assert(offsetof(ixo::VlcValue, coords) == offsetof(vlc_value_t, coords));
  static_assert(ixo::kVlcVarInteger == VLC_VAR_INTEGER);
  // The real prototypes take vlc_object_t*; ours take void* (the media player is cast).
  static_assert(std::is_same_v<decltype(&(var_Create)), int (*)(vlc_object_t*, const char*, int)>);
  static_assert(std::is_same_v<decltype(&(var_SetChecked)),
                               int (*)(vlc_object_t*, const char*, int, vlc_value_t)>);
  ixo::VlcValue mine{};
  mine.i_int = 84;
  vlc_value_t theirs;
  std::memcpy(&theirs, &mine, sizeof theirs);
  EXPECT_EQ(theirs.i_int, 84);
}
