#include "relay/host_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ixo {
namespace {

// Takes every job that may run now; a job is the name it was added with.
std::vector<std::string> takeAll(HostQueue<std::string>& queue) {
  std::vector<std::string> taken;
  while (auto next = queue.takeRunnable()) {
    EXPECT_EQ(next->first, next->second.substr(0, next->first.size())) << "a job runs under its own key";
    taken.push_back(next->second);
  }
  return taken;
}

void add(HostQueue<std::string>& queue, const std::string& key, int count) {
  for (int i = 0; i < count; ++i) ASSERT_TRUE(queue.tryAdd(key, key + std::to_string(i)));
}

TEST(HostQueue, BoundsRunningJobsInAllAndPerKeyAndServesAKeyThatCameLater) {
  HostQueueLimits limits;
  limits.maxRunning = 4;
  limits.perKeyRunning = 2;
  HostQueue<std::string> queue(limits);
  // A busy key fills its share; the other places go to other keys, the latest one included.
  add(queue, "busy", 20);
  EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"busy0", "busy1"}));
  add(queue, "a", 1);
  add(queue, "b", 1);
  add(queue, "c", 1);
  EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"a0", "b0"})) << "four run in all; c waits";
  EXPECT_EQ(queue.running(), 4u);

  // "a" and "b" end while the busy key still holds its share and has 18 jobs waiting: "c"
  // runs, it does not wait behind the busy key's queue.
  queue.finished("a");
  queue.finished("b");
  EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"c0"}));
  queue.finished("busy");
  EXPECT_EQ(takeAll(queue), (std::vector<std::string>{"busy2"})) << "the busy key's next job, in order";
  EXPECT_EQ(queue.queued(), 17u);
}

TEST(HostQueue, KeysTakeTurns) {
  HostQueueLimits limits;
  limits.maxRunning = 1;  // one at a time: the order taken is the order served
  HostQueue<std::string> queue(limits);
  add(queue, "x", 1);
  EXPECT_EQ(takeAll(queue), std::vector<std::string>{"x0"});
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(queue.tryAdd("x", "x" + std::to_string(i)));
  add(queue, "y", 1);
  add(queue, "z", 1);
  std::vector<std::string> order;
  std::string last = "x";
  for (int i = 0; i < 6; ++i) {
    queue.finished(last);
    const std::vector<std::string> taken = takeAll(queue);
    ASSERT_EQ(taken.size(), 1u);
    order.push_back(taken[0]);
    last = taken[0].substr(0, 1);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"x1", "y0", "z0", "x2", "x3", "x4"}));
}

TEST(HostQueue, FullQueuesRefuseAndWhatWaitsCanBeTakenBack) {
  HostQueueLimits limits;
  limits.perKeyRunning = 1;
  limits.perKeyQueued = 2;
  limits.totalQueued = 3;
  HostQueue<std::string> queue(limits);
  add(queue, "a", 1);
  EXPECT_EQ(takeAll(queue), std::vector<std::string>{"a0"});
  EXPECT_TRUE(queue.tryAdd("a", "a1"));
  EXPECT_TRUE(queue.tryAdd("a", "a2"));
  EXPECT_FALSE(queue.tryAdd("a", "a3")) << "the key's queue is full";
  EXPECT_TRUE(queue.tryAdd("b", "b0"));
  EXPECT_EQ(takeAll(queue), std::vector<std::string>{"b0"});
  EXPECT_TRUE(queue.tryAdd("c", "c0"));
  EXPECT_FALSE(queue.tryAdd("d", "d0")) << "the whole queue is full";
  EXPECT_EQ(queue.takeQueued(), (std::vector<std::string>{"a1", "a2", "c0"}));
  EXPECT_EQ(queue.queued(), 0u);
  EXPECT_EQ(takeAll(queue), std::vector<std::string>{}) << "nothing waits any more";
  queue.finished("a");
  queue.finished("b");
  EXPECT_EQ(queue.running(), 0u);
  EXPECT_TRUE(queue.tryAdd("d", "d0")) << "room again";
}

}  // namespace
}  // namespace ixo
