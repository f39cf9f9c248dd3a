#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace ixo::os {
namespace {

std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// In the child: stdin and stdout/stderr on /dev/null, so nothing leaks into our pipes.
void quietStdio() {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
}

// In the child: every descriptor above stderr except `keep` is closed, so the program inherits
// no file, socket or lock of ours (a lock held by the updater's script would keep the new shell
// from starting). Only async-signal-safe calls: this runs between fork and exec.
void closeInheritedDescriptors(int keep) {
  const auto closeSpan = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) close(static_cast<int>(fd));
  };
  if (keep < 3) {
    closeSpan(3, ~0u);
  } else {
    closeSpan(3, static_cast<unsigned>(keep) - 1);
    closeSpan(static_cast<unsigned>(keep) + 1, ~0u);
  }
}

}  // namespace

bool runAndWait(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) return false;
  auto args = argvPointers(argv);  // built before fork: no allocation in the child
  // The program runs under an intermediate child that waits for it and exits with its code. A
  // program still running at the limit is left running: the intermediate is killed and
  // collected here, and the program, reparented, is never our zombie (no thread waits for it).
  const pid_t waiter = fork();
  if (waiter < 0) return false;
  if (waiter == 0) {
    const pid_t program = fork();
    if (program < 0) _exit(126);
    if (program == 0) {
      quietStdio();
      closeInheritedDescriptors(-1);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    pid_t got;
    while ((got = waitpid(program, &status, 0)) < 0 && errno == EINTR) {}
    _exit(got == program && WIFEXITED(status) ? WEXITSTATUS(status) : 125);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(waiter, &status, WNOHANG);
    if (done == waiter) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(waiter, SIGKILL);
      while (waitpid(waiter, &status, 0) < 0 && errno == EINTR) {}
      return false;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

bool startDetached(const std::vector<std::string>& argv, const std::filesystem::path& workDir) {
  if (argv.empty()) return false;
  auto args = argvPointers(argv);
  const std::string dir = workDir.string();
  // Double fork: the grandchild is reparented away from us, so it is never our zombie. A pipe
  // with close-on-exec tells whether exec succeeded.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    quietStdio();
    closeInheritedDescriptors(fds[1]);  // the pipe closes itself on exec
    signal(SIGHUP, SIG_IGN);
    if (chdir(dir.c_str()) == 0) execv(args[0], args.data());
    const char failed = 1;
    (void)!write(fds[1], &failed, 1);
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  char failed = 0;
  ssize_t got;
  while ((got = read(fds[0], &failed, 1)) < 0 && errno == EINTR) {}
  close(fds[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace ixo::os
