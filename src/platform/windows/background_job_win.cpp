#include "platform/windows/background_job_win.h"

namespace ixo::winhost {

// Signalled by the job's thread when the job returns.
struct BackgroundJob::Done {
  Done() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Done() {
    if (event) CloseHandle(event);
  }
  const HANDLE event;
};

BackgroundJob::BackgroundJob(std::function<void()> job) : done_(std::make_shared<Done>()) {
  const auto run = [done = done_, job = std::move(job)] {
    job();
    SetEvent(done->event);
  };
  if (!thread_.start([run](std::stop_token) { run(); })) run();
}

bool BackgroundJob::finished() const { return WaitForSingleObject(done_->event, 0) == WAIT_OBJECT_0; }

bool BackgroundJob::waitPumping(DWORD limitMs) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  while (true) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done_->event, left, QS_SENDMESSAGE, 0);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) return finished();  // the limit passed
    // Answers the messages sent from other threads; posted ones are not taken.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace ixo::winhost
