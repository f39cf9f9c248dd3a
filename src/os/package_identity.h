// Whether the program runs with a package identity, where the packaging system (not the shell)
// installs new versions. Windows: GetCurrentPackageFullName (package_identity_win.cpp).
// Linux: a Flatpak or Snap sandbox (package_identity_linux.cpp).
#pragma once

namespace ixo::os {

bool hasPackageIdentity();

}  // namespace ixo::os
