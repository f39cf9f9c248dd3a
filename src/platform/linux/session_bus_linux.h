// The user's D-Bus session bus, used only when one is really there: GLib would otherwise try
// to start one of its own (autolaunch), which a shell must not do behind the user's back.
#pragma once
#include <gio/gio.h>

namespace ixo::gtkhost {

// The session bus connection (shared, not owned), or null when the session has none.
GDBusConnection* sessionBusIfPresent();

}  // namespace ixo::gtkhost
