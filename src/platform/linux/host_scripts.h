// The small scripts of the Linux web host: three carry bridge messages between the page and the
// shell (the page script itself is the same file on both hosts), one announces the top
// document's departures (navigation-intent.js). They live in scripts/*.js,
// embedded at build time and run by the node tests of tests/platform/linux.
//
//  page world, top frame            isolated world, top frame            shell
//  window.chrome.webview  --"ixo-webview-post" DOM event-->  relay  --script message-->  bridge
//  "message" listeners   <--"ixo-webview-event" DOM event--  (the shell evaluates it there)
//
// A foreign frame can neither dispatch events on the top document nor reach the isolated
// world, and the relay attaches the top document's address as the message's source.
#pragma once
#include <string>
#include <string_view>

namespace ixo::gtkhost {

inline constexpr const char* kBridgeWorld = "ixo-bridge";
inline constexpr const char* kBridgeHandler = "ixoBridge";
inline constexpr const char* kNavigationHandler = "ixoNavigation";

// The files as written (embedded at build time).
std::string_view webviewAdapterSource();
std::string_view bridgeRelaySource();
std::string_view deliverEventSource();
std::string_view navigationIntentSource();

// window.chrome.webview for the page's world (postMessage, add/removeEventListener "message"),
// for the application origin <scheme>://<host>.
std::string webviewAdapterScript(std::string_view scheme, std::string_view host);

// The relay for the isolated world: forwards the page's string messages with their source.
std::string bridgeRelayScript(std::string_view scheme, std::string_view host);

// For the isolated world: announces the top document's link clicks and form submissions to
// outside addresses (platform/linux/navigation_intent.h).
std::string navigationIntentScript(std::string_view scheme, std::string_view host);

// Run in the isolated world with the argument "json" (the event text): hands one event to the
// page's "message" listeners.
std::string_view deliverEventFunctionBody();

}  // namespace ixo::gtkhost
