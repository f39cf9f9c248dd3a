#include "relay/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ixo {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their thread until their key (or every key) is let through, recording what runs
// at once and in which order. A job records its start on its own thread, after the pool handed it
// out: the recorded order is the pool's only while the jobs that could overtake are still held.
class Gate {
 public:
  std::function<void()> job(const std::string& key) {
    return [this, key] {
      std::unique_lock lock(mutex_);
      started_.push_back(key);
      ++running_[key];
      ++total_;
      maxTotal_ = std::max(maxTotal_, total_);
      maxPerKey_ = std::max(maxPerKey_, running_[key]);
      changed_.notify_all();
      changed_.wait(lock, [this, key] { return open_ || openKeys_.count(key) != 0; });
      --running_[key];
      --total_;
      changed_.notify_all();
    };
  }
  // Waits until `count` jobs have started; false after 10 s.
  bool waitStarted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return started_.size() >= count; });
  }
  bool waitIdle() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return total_ == 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void open(const std::string& key) {
    std::lock_guard lock(mutex_);
    openKeys_.insert(key);
    changed_.notify_all();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int maxTotal() {
    std::lock_guard lock(mutex_);
    return maxTotal_;
  }
  int maxPerKey() {
    std::lock_guard lock(mutex_);
    return maxPerKey_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::map<std::string, int> running_;
  std::set<std::string> openKeys_;
  int total_ = 0, maxTotal_ = 0, maxPerKey_ = 0;
  bool open_ = false;
};

TEST(WorkerPool, BoundsThreadsInAllAndPerKeyAndServesAKeyThatCameLater) {
  WorkerPool::Limits limits;
  limits.maxThreads = 4;
  limits.perKeyRunning = 2;
  Gate gate;
  WorkerPool pool(limits);
  // A busy key fills its share; the other threads go to other keys, the latest one included.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.trySubmit("busy", gate.job("busy")));
  ASSERT_TRUE(gate.waitStarted(2));
  ASSERT_TRUE(pool.trySubmit("a", gate.job("a")));
  ASSERT_TRUE(pool.trySubmit("b", gate.job("b")));
  ASSERT_TRUE(pool.trySubmit("c", gate.job("c")));  // no thread left for it yet
  ASSERT_TRUE(gate.waitStarted(4));
  std::this_thread::sleep_for(50ms);  // nothing else may start while all four are held
  std::vector<std::string> started = gate.started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "busy", "busy"}));

  // The threads of "a" and "b" come free while the busy key still holds its share and has 18 jobs
  // waiting: "c" gets one of them, it does not wait behind the busy key's queue.
  gate.open("a");
  gate.open("b");
  ASSERT_TRUE(gate.waitStarted(5)) << "the late key's job did not start";
  EXPECT_EQ(gate.started()[4], "c");

  gate.open();
  ASSERT_TRUE(gate.waitStarted(23));
  ASSERT_TRUE(gate.waitIdle());
  EXPECT_EQ(gate.maxTotal(), 4);
  EXPECT_EQ(gate.maxPerKey(), 2);
}

TEST(WorkerPool, KeysTakeTurns) {
  WorkerPool::Limits limits;
  limits.maxThreads = 1;  // one thread: the recorded order is the order the pool hands jobs out
  Gate gate;
  WorkerPool pool(limits);
  ASSERT_TRUE(pool.trySubmit("x", gate.job("x")));
  ASSERT_TRUE(gate.waitStarted(1));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.trySubmit("x", gate.job("x")));
  ASSERT_TRUE(pool.trySubmit("y", gate.job("y")));
  ASSERT_TRUE(pool.trySubmit("z", gate.job("z")));
  gate.open();
  ASSERT_TRUE(gate.waitStarted(7));
  EXPECT_EQ(gate.started(), (std::vector<std::string>{"x", "x", "y", "z", "x", "x", "x"}));
}

TEST(WorkerPool, FullQueuesRefuseAndShutdownDropsWhatWaits) {
  WorkerPool::Limits limits;
  limits.maxThreads = 1;
  limits.perKeyRunning = 1;
  limits.perKeyQueued = 2;
  limits.totalQueued = 3;
  Gate gate;
  WorkerPool pool(limits);
  ASSERT_TRUE(pool.trySubmit("a", gate.job("a")));
  ASSERT_TRUE(gate.waitStarted(1));
  EXPECT_TRUE(pool.trySubmit("a", gate.job("a")));
  EXPECT_TRUE(pool.trySubmit("a", gate.job("a")));
  EXPECT_FALSE(pool.trySubmit("a", gate.job("a"))) << "the key's queue is full";
  EXPECT_TRUE(pool.trySubmit("b", gate.job("b")));
  EXPECT_FALSE(pool.trySubmit("c", gate.job("c"))) << "the whole queue is full";
  pool.close();
  EXPECT_FALSE(pool.trySubmit("d", gate.job("d")));
  gate.open();
  pool.shutdown();
  EXPECT_EQ(gate.started(), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace ixo
