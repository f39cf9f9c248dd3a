// Hands an address to the desktop's default handler (browser or mail program).
#pragma once
#include <string>

namespace ixo::gtkhost {

// Only "https://", "http://" and "mailto:" addresses ever leave the shell; others are ignored.
// The outcome is not reported.
void openExternal(const std::string& address);

}  // namespace ixo::gtkhost
