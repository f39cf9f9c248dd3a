#include "platform/linux/host_scripts.h"

namespace ixo::gtkhost {

namespace {

void replaceEvery(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

// The scripts run only in the application's own top document. The scheme and host are the
// shell's constants (letters, digits, dots), so they go into the script's quotes as they are.
std::string forOrigin(std::string_view source, std::string_view scheme, std::string_view host) {
  std::string script(source);
  replaceEvery(script, "__SCHEME__", scheme);
  replaceEvery(script, "__HOST__", host);
  replaceEvery(script, "__BRIDGE_HANDLER__", kBridgeHandler);
  replaceEvery(script, "__NAVIGATION_HANDLER__", kNavigationHandler);
  return script;
}

}  // namespace

std::string webviewAdapterScript(std::string_view scheme, std::string_view host) {
  return forOrigin(webviewAdapterSource(), scheme, host);
}

std::string bridgeRelayScript(std::string_view scheme, std::string_view host) {
  return forOrigin(bridgeRelaySource(), scheme, host);
}

std::string navigationIntentScript(std::string_view scheme, std::string_view host) {
  return forOrigin(navigationIntentSource(), scheme, host);
}

std::string_view deliverEventFunctionBody() { return deliverEventSource(); }

}  // namespace ixo::gtkhost
