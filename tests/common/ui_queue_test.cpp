// The UI queue's liveness rule, on a hand-made loop that the test thread pumps.
#include "common/ui_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ixo {
namespace {

// A UI loop: tasks handed over from any thread, run when the test pumps.
class Loop {
 public:
  UiQueue::Deliver deliver() {
    return [this](UiQueue::Task task) {
      std::lock_guard lock(mutex_);
      if (refuse_) return false;
      tasks_.push_back(std::move(task));
      return true;
    };
  }
  void pump() {
    for (;;) {
      UiQueue::Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  void refuse() {
    std::lock_guard lock(mutex_);
    refuse_ = true;
  }

 private:
  std::mutex mutex_;
  std::deque<UiQueue::Task> tasks_;
  bool refuse_ = false;
};

TEST(UiQueue, TasksFromOtherThreadsRunInOrderOnThePumpingThread) {
  Loop loop;
  const UiQueue queue(loop.deliver());
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(queue.post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
  }).join();
  EXPECT_TRUE(ran.empty());  // never inside the caller
  loop.pump();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(UiQueue, ClosingDropsWhatIsQueuedAndRefusesWhatComesLater) {
  Loop loop;
  const UiQueue queue(loop.deliver());
  auto captured = std::make_shared<int>(0);
  ASSERT_TRUE(queue.post([captured] { ++*captured; }));
  queue.close();
  EXPECT_FALSE(queue.isOpen());
  loop.pump();
  EXPECT_EQ(*captured, 0);
  EXPECT_EQ(captured.use_count(), 1);  // the dropped task is gone with what it held
  EXPECT_FALSE(queue.post([captured] { ++*captured; }));
  loop.pump();  // released on the loop's thread, never run
  EXPECT_EQ(*captured, 0);
  EXPECT_EQ(captured.use_count(), 1);
  queue.close();  // idempotent
  EXPECT_FALSE(UiQueue().post([] {}));  // a queue never opened
}

TEST(UiQueue, AFailedHandOverIsReportedAndTheSenderFreesTheTask) {
  Loop loop;
  const UiQueue queue(loop.deliver());
  loop.refuse();
  auto captured = std::make_shared<int>(0);
  EXPECT_FALSE(queue.post([captured] { ++*captured; }));
  EXPECT_EQ(captured.use_count(), 1);
  EXPECT_TRUE(queue.isOpen());
}

// The owner goes while a thread that outlives it still holds a copy of its queue: the thread's
// later posts do nothing, and a task it queued before never reaches the destroyed owner.
TEST(UiQueue, ACopyHeldByAThreadNeverReachesTheOwnerOnceItIsGone) {
  struct Window {
    UiQueue ui;
    int closes = 0;
  };
  Loop loop;
  auto window = std::make_unique<Window>();
  window->ui = UiQueue(loop.deliver());
  const UiQueue held = window->ui;
  Window* raw = window.get();
  ASSERT_TRUE(held.post([raw] { ++raw->closes; }));  // queued before the window went
  window->ui.close();
  window.reset();
  std::thread([&] { EXPECT_FALSE(held.post([raw] { ++raw->closes; })); }).join();
  loop.pump();  // under ASan, a task touching the freed window would be reported here
}

TEST(UiQueue, PosterDeliversEventsInOrderUntilClosed) {
  Loop loop;
  const UiQueue queue(loop.deliver());
  std::vector<std::string> delivered;
  const EventPoster post = queue.poster([&](const std::string& json) { delivered.push_back(json); });
  EXPECT_TRUE(post("{\"ev\":\"a\"}"));
  EXPECT_TRUE(post("{\"ev\":\"b\"}"));
  loop.pump();
  EXPECT_EQ(delivered, (std::vector<std::string>{"{\"ev\":\"a\"}", "{\"ev\":\"b\"}"}));
  queue.close();
  EXPECT_FALSE(post("{\"ev\":\"c\"}"));
  loop.pump();
  EXPECT_EQ(delivered.size(), 2u);
}

}  // namespace
}  // namespace ixo
