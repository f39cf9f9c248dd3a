// A blocking job run on a thread of its own while the UI thread waits for it with a limit and
// keeps answering the messages other threads send to its windows. Closing uses it for the
// player's shutdown: libVLC's video output, on its own thread, may need the UI thread to answer
// before it can take its window down, so a plain join could wait forever.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>

#include "common/task_threads.h"

namespace ixo::winhost {

class BackgroundJob {
 public:
  // Runs job on a thread of the object's own; when no thread can start, here and now.
  explicit BackgroundJob(std::function<void()> job);
  // Joins the job. Its owner destroys it only once the job has finished, or ends the process
  // without it (runShell, when the player's shutdown never ends).
  ~BackgroundJob() = default;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Waits up to limitMs for the job, meanwhile answering messages sent to this thread's windows
  // (posted messages stay queued). True when the job has finished.
  bool waitPumping(DWORD limitMs);
  bool finished() const;

 private:
  struct Done;
  std::shared_ptr<Done> done_;
  TaskThreads thread_;  // last: joined first
};

}  // namespace ixo::winhost
