// Helpers for the relay tests: a raw loopback client (to send exact request heads to the video
// relay), a captured log file, and a synchronous call of the page relay.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "relay/web_relay.h"
#include "support/log_capture.h"

namespace ixo::test {

// Sends a request as written and returns every byte received until the relay closes the
// connection. Gives up after 20 s of silence.
std::string rawExchange(std::uint16_t port, std::string_view request);

struct RawReply {
  std::string head;  // up to and including the empty line
  std::string body;
};
RawReply splitReply(const std::string& bytes);

// Runs one request through the page relay and waits for its answer (immediate or completed).
RelayResponse relaySync(WebRelay& relay, RelayRequest request);

// "ixo://app/__proxy?url=" + the target encoded like encodeURIComponent.
std::string relayUri(std::string_view target);

// Threads and open file descriptors of this process (Linux: /proc; Windows: the threads of a
// tool-help snapshot and the open handles).
std::size_t threadCount();
std::size_t openFdCount();
// Waits up to timeoutMs for both counts to come back to at most the given values.
bool waitForBaseline(std::size_t threads, std::size_t fds, int timeoutMs = 10000);

}  // namespace ixo::test
