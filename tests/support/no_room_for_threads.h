// Leaves this process no room for a new thread: the address space is limited to what it uses
// now plus 1 MiB, so no thread stack (8 MiB) fits and std::thread throws std::system_error.
// For death tests only (the limit stays with the process). False when the limit cannot be set.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace ixo::test {

// The sanitizers map memory of their own as they go: under them the limit would end the process
// for another reason, so the tests that use it skip there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadRoomCanBeLimited = false;
#else
inline constexpr bool kThreadRoomCanBeLimited = true;
#endif

inline bool leaveNoRoomForThreads() {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t inUse = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlim_t room = inUse + (1u << 20);
  const rlimit limit{room, room};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace ixo::test
