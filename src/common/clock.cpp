/*
 * Supplies the real monotonic clock behind the Clock interface; its starting point is arbitrary,
 * so only differences between two readings mean anything.
 */
#include "common/clock.h"

#include <chrono>

namespace ixo {
namespace {

class SteadyClock final : public Clock {
 public:
  std::uint64_t nowMs() const override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

}  // namespace

const Clock& systemClock() {
  // Built once, on first use, even when threads race.
  static const SteadyClock clock;
  return clock;
}

}  // namespace ixo
