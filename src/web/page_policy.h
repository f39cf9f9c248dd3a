// What the page may do with the web view: where the main document may go, which addresses are
// handed to the system, and which keys are the shell's. Pure decisions; the hosts apply them.
// Browser downloads are always cancelled and new windows are never created (both hosts).
#pragma once
#include <string_view>

namespace ixo {

// Addresses the system may open (default browser or mail program): "https://", "http://" or
// "mailto:" at the start, lower case. Nothing else ever leaves the web view.
bool isExternalAddress(std::string_view address);

enum class NavigationDecision {
  Allow,                 // the application's origin, "about:" or "data:"
  CancelAndOpenOutside,  // cancel; hand the address to the system
  Cancel,                // cancel; nothing is opened (file:, custom schemes, ...)
};

// A navigation of the main document (frames are not restricted). originPrefix as given to the
// bridge ("https://<host>/" or "ixo://<host>/").
NavigationDecision decideNavigation(std::string_view address, std::string_view originPrefix);

// A request for a new window: always handled (no new web view); true when the address is to be
// handed to the system.
bool openNewWindowOutside(std::string_view address);

enum class KeyEventKind { KeyDown, KeyUp, SystemKeyDown, SystemKeyUp };

inline constexpr unsigned kVirtualKeyReturn = 0x0D;
inline constexpr unsigned kVirtualKeyF11 = 0x7A;

struct KeyDecision {
  bool handled = false;            // the page never receives the key
  bool toggleFullscreen = false;   // call toggleFullscreenByUser
  friend bool operator==(const KeyDecision&, const KeyDecision&) = default;
};

// F11 (key-down or system-key-down) and Alt+Enter (Return in a system-key-down) toggle
// fullscreen and are kept from the page; their auto-repeats (wasDown) are kept from the page
// without toggling. Anything else goes on to the page. Virtual keys as on Windows; a Linux host
// maps F11 to 0x7A and Return with Alt held to 0x0D in a SystemKeyDown.
KeyDecision decideAcceleratorKey(KeyEventKind kind, unsigned virtualKey, bool wasDown);

}  // namespace ixo
