// waitUntil: the one way a test waits for something another thread or process does.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace ixo::test {

// Checks condition every few milliseconds until it holds (true) or limit has passed (false).
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace ixo::test
