// What a start finds of the shells already running in the same session: the answer of each
// host's single-instance lock.
#pragma once

namespace ixo {

enum class InstanceOutcome {
  First,           // this process holds the session's lock
  AlreadyRunning,  // another shell of this session holds it
  NoLock,          // the lock could not be made: run as if alone
};

}  // namespace ixo
