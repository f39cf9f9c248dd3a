// Builds the player's relay hooks from the loopback video relay. Here, in the composition, so
// that neither service includes the other: the player knows only its RelayHooks.
#pragma once
#include "player/player.h"
#include "relay/video_relay.h"

namespace ixo {

// relay may be null (no relay: addresses are played as they are). The relay must outlive the
// player. wrapUrl returns the address unchanged while the relay does not run.
inline RelayHooks relayHooksFrom(VideoRelay* relay) {
  RelayHooks hooks;
  if (relay == nullptr) return hooks;
  hooks.wrapUrl = [relay](const std::string& address) { return relay->wrapUrl(address); };
  hooks.relayStatus = [relay](const std::string& mrl) { return relay->relayStatus(mrl); };
  return hooks;
}

}  // namespace ixo
