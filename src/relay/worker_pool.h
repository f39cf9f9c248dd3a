// A bounded pool of worker threads for blocking jobs. Threads are started as jobs arrive, up
// to a maximum, and live until shutdown; jobs wait in a queue of limited length.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ixo {

class WorkerPool {
 public:
  WorkerPool(std::size_t maxThreads, std::size_t queueLimit);
  ~WorkerPool();  // shuts down
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool cannot take the job: its queue is full, it was shut down, or no
  // thread could be started for it. The job is then not run (and is destroyed by the caller).
  bool trySubmit(std::function<void()> job);

  // Refuses new jobs, drops the queued ones without running them, and waits for the running
  // ones to end. Safe to call twice.
  void shutdown();

 private:
  void workerLoop();

  const std::size_t maxThreads_;
  const std::size_t queueLimit_;
  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace ixo
