// The owner of a component's threads: stop() ends every task (its stop token, its stop
// callbacks) and joins it, start() refuses afterwards, and a thread the system cannot start is
// a refusal, never an exception.
#include "common/task_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/no_room_for_threads.h"
#include "support/wait.h"

namespace ixo {
namespace {

TEST(TaskThreads, StopWakesEveryBlockedTaskAndReturnsOnlyWhenAllHaveEnded) {
  std::atomic<int> waiting{0}, ended{0};
  TaskThreads threads;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start([&](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      woken.wait(lock, stop, [] { return false; });  // only a stop request ends the wait
      ++ended;
    }));
  }
  ASSERT_TRUE(test::waitUntil([&] { return waiting.load() == 3; }));
  threads.stop();
  EXPECT_EQ(ended.load(), 3);  // joined, not merely asked

  bool ran = false;
  EXPECT_FALSE(threads.start([&](std::stop_token) { ran = true; }));
  threads.stop();  // idempotent
  EXPECT_FALSE(ran);
}

TEST(TaskThreads, FinishedTasksAreJoinedAsNewOnesStartAndReleaseWhatTheyHeld) {
  TaskThreads threads;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(threads.start([&done, held](std::stop_token) { ++done; }));
  held.reset();
  ASSERT_TRUE(test::waitUntil([&] { return done.load() == 50; }));
  // The last task's copy goes before its thread says it has finished.
  ASSERT_TRUE(test::waitUntil([&] { return watch.expired(); }));
  threads.stop();
}

// std::thread throws std::system_error, which start() turns into a refusal. 0 when refused
// with nothing run.
int startWithoutRoomForAThread() {
  TaskThreads threads;
  if (!test::leaveNoRoomForThreads()) return 3;
  bool ran = false;
  const bool started = threads.start([&](std::stop_token) { ran = true; });
  threads.stop();
  return !started && !ran ? 0 : 1;
}

// Run in a child process, whose limit does not reach the test program.
TEST(TaskThreadsDeathTest, AThreadThatCannotStartIsARefusalNotAnException) {
  if (!test::kThreadRoomCanBeLimited) GTEST_SKIP() << "built with a sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(startWithoutRoomForAThread()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ixo
