// The bridge dispatcher: turns one web message of the page ("method|arg|arg", each argument
// percent-encoded) into one call on a BridgeTarget.
#pragma once
#include <string_view>

#include "web/bridge_target.h"

namespace ixo {

// One message as the host received it. The host ignores messages that are not strings before
// calling the dispatcher; both texts are UTF-8.
struct BridgeMessage {
  std::string_view source;  // address of the document that posted it
  std::string_view text;    // the message string
};

enum class BridgeOutcome {
  Dispatched,      // the command was carried out
  ForeignOrigin,   // the source does not begin with the application's origin prefix
  UnknownMethod,   // no such command (names are compared exactly)
  PlayerNotReady,  // a player command while the player is not ready
};

// originPrefix: "https://<host>/" on Windows, "ixo://<host>/" on Linux. Ignored messages have
// no effect and log nothing; the outcome is only informative.
BridgeOutcome dispatchBridgeMessage(const BridgeMessage& message, std::string_view originPrefix,
                                    BridgeTarget& target);

}  // namespace ixo
