#include "platform/linux/keep_awake_linux.h"

#include <gio/gio.h>

#include "common/shell_constants.h"
#include "platform/linux/session_bus_linux.h"

namespace ixo::gtkhost {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr int kCallTimeoutMs = 1000;

}  // namespace

KeepAwake::~KeepAwake() { set(false); }

void KeepAwake::set(bool on) {
  if (on == held_) return;
  held_ = on;
  GDBusConnection* bus = sessionBusIfPresent();
  if (bus == nullptr) return;
  if (on) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "Inhibit",
        g_variant_new("(ss)", kAppTitle, "Lecture video en cours"), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &cookie_);
      g_variant_unref(reply);
    }
    return;
  }
  if (cookie_ == 0) return;
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "UnInhibit",
                                                g_variant_new("(u)", cookie_), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  cookie_ = 0;
}

}  // namespace ixo::gtkhost
