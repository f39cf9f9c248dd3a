// The owner of a component's threads: start() runs a task on a thread of its own, stop() asks
// every running task to end and joins them all. A component that works off the caller's thread
// (the movie hash, the updater, the download notices) keeps one and closes it when it stops,
// so that no thread of the shell runs past ShellServices::stop() and its "fin".
//
// A task is handed a std::stop_token: it returns early once stop is requested, and cuts any
// blocking call short with a std::stop_callback (an HTTP exchange's cancel(), a condition
// variable's wait). A finished task's thread is joined by the next start() or by stop().
#pragma once
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ixo {

class TaskThreads {
 public:
  using Task = std::function<void(std::stop_token)>;

  TaskThreads() = default;
  ~TaskThreads();  // stop()
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // Any thread but a task of this owner. Runs task on a new thread; false, with the task
  // neither run nor kept, after stop() or when the system cannot start a thread (the
  // std::system_error of std::thread never leaves here).
  bool start(Task task);

  // Any thread but a task of this owner; idempotent. Requests stop of every task, waits for
  // all of them to return, and refuses every start() from then on.
  void stop();

 private:
  struct Running {
    std::thread thread;
    bool finished = false;
  };
  void joinFinishedLocked();

  std::mutex mutex_;  // guards running_ and stopped_
  std::list<Running> running_;
  bool stopped_ = false;
  std::stop_source stop_;
};

}  // namespace ixo
