#include "platform/linux/open_external_linux.h"

#include <gio/gio.h>

#include "web/page_policy.h"

namespace ixo::gtkhost {

void openExternal(const std::string& address) {
  if (!isExternalAddress(address)) return;
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace ixo::gtkhost
