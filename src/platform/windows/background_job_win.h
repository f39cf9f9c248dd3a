// A blocking job run on a thread of its own while the UI thread waits for it with a limit and
// keeps answering the messages other threads send to its windows. Closing uses it for the
// player's shutdown: libVLC's video output, on its own thread, may need the UI thread to answer
// before it can take its window down, so a plain join could wait forever.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

namespace ixo::winhost {

class BackgroundJob {
 public:
  explicit BackgroundJob(std::function<void()> job);
  // Joins a finished job; one still running is left to end with the process.
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Waits up to limitMs for the job, meanwhile answering messages sent to this thread's windows
  // (posted messages stay queued). True when the job has finished.
  bool waitPumping(DWORD limitMs);
  bool finished() const;

 private:
  struct Done;
  std::shared_ptr<Done> done_;
  std::thread thread_;
};

}  // namespace ixo::winhost
