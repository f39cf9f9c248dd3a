// The keyboard's media keys and the system's application commands as media requests, shared by
// the hosts (Win32 WM_APPCOMMAND and virtual keys, X11 keysyms; the numbers are the systems').
#pragma once
#include <optional>

#include "shell/media_session.h"

namespace ixo {

// The step of the fast-forward and rewind commands.
inline constexpr std::int64_t kMediaSeekStepUs = 10'000'000;

// An APPCOMMAND_* number (GET_APPCOMMAND_LPARAM of WM_APPCOMMAND): play/pause, play, pause,
// stop, next and previous track, fast forward and rewind. Nothing for any other command.
std::optional<MediaRequest> mediaRequestForAppCommand(unsigned appCommand);

// A VK_MEDIA_* virtual key pressed while the page has the focus (next, previous, stop,
// play/pause). Nothing for any other key.
std::optional<MediaRequest> mediaRequestForVirtualKey(unsigned virtualKey);

// An X11 keysym of the keyboard's media keys (XF86AudioPlay, Pause, Stop, Next, Prev, Forward,
// Rewind), pressed while the window has the focus. Nothing for any other key.
std::optional<MediaRequest> mediaRequestForKeysym(unsigned keysym);

}  // namespace ixo
