// What the Wine tests share with the stand-in libVLC (vlc_standin.cpp).
#pragma once
#include <windows.h>

// The one colour the stand-in paints its video window with.
inline constexpr COLORREF kStandInColour = RGB(30, 200, 90);

// libvlccore's exports, as the stand-in libvlc.dll links against them.
extern "C" {
__declspec(dllimport) int var_Create(void* object, const char* name, int type);
}
