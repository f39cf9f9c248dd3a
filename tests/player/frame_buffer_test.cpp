// The frame sink the Linux host paints from: libVLC's lock/unlock/display order, and a reader
// racing a producer (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "player/frame_buffer.h"

namespace ixo {
namespace {

TEST(FrameBuffer, PublishesInDisplayOrderAndNeverHandsOutTheLatest) {
  FrameBuffer frames;
  int notified = 0;
  frames.setNewFrameCallback([&] { ++notified; });
  EXPECT_EQ(frames.configure(161, 120), 672U);  // 161 * 4 rounded up to 32 bytes
  EXPECT_FALSE(frames.readLatest([](const FrameView&) {}));

  void* a = frames.acquire();
  void* b = frames.acquire();
  ASSERT_NE(a, b);
  std::memset(frames.pixels(a), 0xAA, 672);
  std::memset(frames.pixels(b), 0xBB, 672);
  frames.release(a);
  frames.release(b);
  // Unlocked but not displayed yet: a third picture must not reuse either buffer.
  void* c = frames.acquire();
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  frames.publish(a);
  frames.publish(b);
  EXPECT_EQ(notified, 2);
  FrameView seen;
  ASSERT_TRUE(frames.readLatest([&](const FrameView& v) { seen = v; }));
  EXPECT_EQ(seen.width, 161U);
  EXPECT_EQ(seen.height, 120U);
  EXPECT_EQ(seen.stride, 672U);
  EXPECT_EQ(seen.serial, 2U);
  EXPECT_EQ(seen.pixels[0], 0xBB);
  // The latest frame is never handed to the decoder; the replaced one is free again.
  frames.release(c);
  void* d = frames.acquire();
  EXPECT_NE(d, b);
  EXPECT_EQ(d, a);
  frames.clear();
  EXPECT_FALSE(frames.readLatest([](const FrameView&) {}));
}

TEST(FrameBuffer, ReaderSeesWholeFramesWhileTheProducerRuns) {
  FrameBuffer frames;
  frames.configure(64, 32);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int n = 1; n <= 2000; ++n) {
      void* picture = frames.acquire();
      std::memset(frames.pixels(picture), n & 0xFF, 64 * 4 * 32);
      frames.release(picture);
      frames.publish(picture);
    }
    done = true;
  });
  int torn = 0;
  while (!done) {
    frames.readLatest([&](const FrameView& v) {
      const std::uint8_t first = v.pixels[0];
      for (unsigned i = 0; i < v.stride * v.height; ++i) torn += v.pixels[i] != first ? 1 : 0;
    });
  }
  producer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(frames.framesPublished(), 2000U);
}

}  // namespace
}  // namespace ixo
