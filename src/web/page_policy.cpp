/*
 * Decides from address prefixes and key state alone, without side effects, what a host does with a
 * navigation, a new window or an accelerator key.
 */
#include "web/page_policy.h"

#include "common/text.h"

namespace ixo {

bool isExternalAddress(std::string_view address) {
  return startsWith(address, "https://") || startsWith(address, "http://") || startsWith(address, "mailto:");
}

NavigationDecision decideNavigation(std::string_view address, std::string_view originPrefix) {
  // Every string starts with an empty one, so without the empty check a missing prefix would allow
  // any address.
  if ((!originPrefix.empty() && startsWith(address, originPrefix)) || startsWith(address, "about:") ||
      startsWith(address, "data:")) {
    return NavigationDecision::Allow;
  }
  return isExternalAddress(address) ? NavigationDecision::CancelAndOpenOutside : NavigationDecision::Cancel;
}

bool openNewWindowOutside(std::string_view address) { return isExternalAddress(address); }

KeyDecision decideAcceleratorKey(KeyEventKind kind, unsigned virtualKey, bool wasDown) {
  const bool down = kind == KeyEventKind::KeyDown || kind == KeyEventKind::SystemKeyDown;
  const bool ours = (virtualKey == kVirtualKeyF11 && down) ||
                    (virtualKey == kVirtualKeyReturn && kind == KeyEventKind::SystemKeyDown);
  if (!ours) return {};
  // A held key stays handled but toggles once, on the press with wasDown false.
  return {true, !wasDown};
}

}  // namespace ixo
