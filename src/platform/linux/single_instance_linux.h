// One shell per user session: an exclusive lock on a file in the user's runtime folder, plus a
// local socket beside it through which a second start asks the first to show its window.
//
// With IXO_DATA_DIR set (tests, side-by-side runs) the test lock is used: a second copy with
// IXO_DATA_DIR exits without a word to the first, and a copy without IXO_DATA_DIR may run
// beside it. The runtime folder is $XDG_RUNTIME_DIR (GLib's fall-back when unset).
#pragma once
#include <functional>
#include <string>

#include "shell/instance_outcome.h"

namespace ixo::gtkhost {

class SingleInstance {
 public:
  using Outcome = InstanceOutcome;

  SingleInstance() = default;
  ~SingleInstance();  // releases the lock and removes the socket
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Outcome acquire(bool testVariant);

  // Second start (non-test variant): asks the running shell to present its window. Writes
  // nothing to disk. False when the first could not be reached.
  bool askFirstToPresent() const;

  // First start: answers present requests from later starts by calling onPresent on the main
  // loop. Needs a running GLib main context (the GTK one).
  void listenForPresent(std::function<void()> onPresent);

 private:
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  unsigned watchId_ = 0;
  std::function<void()> onPresent_;
};

}  // namespace ixo::gtkhost
