// Milliseconds of a monotonic clock. Components that measure time take a Clock so that tests
// can move time forward without sleeping.
#pragma once
#include <cstdint>

namespace ixo {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t nowMs() const = 0;
};

// The process's monotonic clock (GetTickCount64 on Windows, a steady clock elsewhere).
const Clock& systemClock();

}  // namespace ixo
