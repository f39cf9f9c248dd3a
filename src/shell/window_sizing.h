// Sizes the shell's main window: its first size and place, and its smallest size.
#pragma once
#include "shell/geometry.h"

namespace ixo {

// The main window at first start (before any saved placement): a 16:9 box 80 % as wide as the
// primary monitor's work area, held to 85 % of its height, centred in it.
// 1920 x 1040 at (0, 0) -> left 192, top 88, 1536 x 864.
Rect initialWindowRect(const Rect& workArea);

// Smallest size the user may give the window: 640 x 400 at 96 DPI, scaled like MulDiv (rounded
// to the nearest pixel). 144 DPI -> 960 x 600. A Linux host passes 96 x its scale factor.
Size minimumWindowSize(int dpi);

// The process show command used when no saved placement is applied: "shown minimised" (2)
// becomes "normal" (1), so the shell never starts as an icon.
int initialShowCommand(int processShowCommand);

}  // namespace ixo
