#include "platform/linux/session_bus_linux.h"

#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace ixo::gtkhost {

namespace {

bool busAddressKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const std::string userBus = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(userBus.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

GDBusConnection* sessionBusIfPresent() {
  static std::once_flag once;
  static GDBusConnection* bus = nullptr;
  std::call_once(once, [] {
    if (busAddressKnown()) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  });
  return bus;
}

}  // namespace ixo::gtkhost
