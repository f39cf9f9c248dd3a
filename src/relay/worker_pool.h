// A bounded pool of worker threads for blocking jobs, fair across keys (the page relay's key is
// the target host). Each key may run at most a few jobs at once; the threads that are left serve
// the other keys, taken in turn. So a host that never answers holds only its own share of the
// threads, and the requests to every other host go on. Threads are started as runnable jobs
// arrive, up to a total maximum, and live until shutdown.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ixo {

class WorkerPool {
 public:
  struct Limits {
    std::size_t maxThreads = 32;     // jobs running at once, all keys together
    std::size_t perKeyRunning = 6;   // jobs of one key running at once
    std::size_t perKeyQueued = 256;  // jobs of one key waiting
    std::size_t totalQueued = 1024;  // jobs waiting, all keys together
  };

  explicit WorkerPool(const Limits& limits);
  ~WorkerPool();  // shuts down
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool cannot take the job: the key's queue or the whole queue is full, the
  // pool was shut down, or no thread could be started for it. The job is then not run (and is
  // destroyed by the caller).
  bool trySubmit(const std::string& key, std::function<void()> job);

  // Refuses new jobs and drops the queued ones without running them; the running ones go on.
  void close();

  // close(), then waits for the running jobs to end. Safe to call twice.
  void shutdown();

 private:
  struct KeyState {
    std::deque<std::function<void()>> queued;
    std::size_t running = 0;
  };

  void workerLoop();
  // Under the lock: the next job a free thread may run, fairly across keys; false when none.
  bool takeRunnable(std::string& key, std::function<void()>& job);
  std::size_t runnableCount() const;

  const Limits limits_;
  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::map<std::string, KeyState> keys_;  // a key leaves when it has nothing queued or running
  std::deque<std::string> turns_;         // keys with queued jobs, in the order they are served
  std::size_t queued_ = 0;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace ixo
