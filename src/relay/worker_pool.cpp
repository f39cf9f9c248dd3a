#include "relay/worker_pool.h"

#include <system_error>
#include <utility>

namespace ixo {

WorkerPool::WorkerPool(std::size_t maxThreads, std::size_t queueLimit)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), queueLimit_(queueLimit) {}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::trySubmit(std::function<void()> job) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_ || queue_.size() >= queueLimit_) return false;
  // Start a thread when every running one is busy with earlier jobs.
  if (idle_ <= queue_.size() && threads_.size() < maxThreads_) {
    try {
      threads_.emplace_back([this] { workerLoop(); });
      ++idle_;
    } catch (const std::system_error&) {
      if (threads_.empty()) return false;  // nobody would ever run the job
    }
  }
  queue_.push_back(std::move(job));
  wake_.notify_one();
  return true;
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: a job's captures may do anything when destroyed
  for (std::thread& thread : threads)
    if (thread.joinable()) thread.join();
}

void WorkerPool::workerLoop() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    guard.unlock();
    job();
    job = nullptr;
    guard.lock();
    ++idle_;
  }
}

}  // namespace ixo
