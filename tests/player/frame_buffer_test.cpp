// The frame sink the Linux host paints from: libVLC's lock/unlock/display order, a reader that
// holds a frame without holding up the producer, the picture counts, and a reader racing a
// producer (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "player/frame_buffer.h"

namespace ixo {
namespace {

// Writes value into every plane of a new picture and publishes it, as libVLC's callbacks do.
void publishFilled(FrameBuffer& frames, const FrameLayout& layout, std::uint8_t value) {
  void* picture = frames.acquire();
  std::uint8_t* planes[3];
  frames.planes(picture, planes);
  for (unsigned i = 0; i < layout.planeCount; ++i)
    std::memset(planes[i], value, std::size_t{layout.pitches[i]} * layout.lines[i]);
  frames.release(picture);
  frames.publish(picture);
}

TEST(FrameBuffer, PlaneLayouts) {
  FrameBuffer frames;
  const FrameLayout i420 = frames.configure(PixelFormat::I420, 161, 120);
  EXPECT_EQ(i420.planeCount, 3U);
  EXPECT_EQ(i420.pitches[0], 192U);  // 161 rounded up to 64 bytes
  EXPECT_EQ(i420.pitches[1], 96U);   // 81 chroma samples rounded up to 32
  EXPECT_EQ(i420.pitches[2], 96U);
  EXPECT_EQ(i420.lines[0], 128U);    // whole 32-line blocks
  EXPECT_EQ(i420.lines[1], 64U);
  const FrameLayout nv12 = frames.configure(PixelFormat::Nv12, 161, 120);
  EXPECT_EQ(nv12.planeCount, 2U);
  EXPECT_EQ(nv12.pitches[0], 192U);
  EXPECT_EQ(nv12.pitches[1], 192U);  // 81 U,V pairs
  EXPECT_EQ(nv12.lines[1], 64U);
  void* picture = frames.acquire();
  std::uint8_t* planes[3];
  frames.planes(picture, planes);
  EXPECT_EQ(planes[1] - planes[0], 192 * 128);
  EXPECT_EQ(planes[2], nullptr);
}

TEST(FrameBuffer, PublishesInDisplayOrderAndNeverHandsOutTheLatest) {
  FrameBuffer frames;
  int notified = 0;
  frames.setNewFrameCallback([&] { ++notified; });
  const FrameLayout layout = frames.configure(PixelFormat::I420, 64, 32);
  EXPECT_EQ(notified, 1);  // whatever was shown is gone
  EXPECT_FALSE(frames.readLatest([](const FrameView&) {}));

  void* a = frames.acquire();
  void* b = frames.acquire();
  ASSERT_NE(a, b);
  std::uint8_t* planesA[3];
  std::uint8_t* planesB[3];
  frames.planes(a, planesA);
  frames.planes(b, planesB);
  std::memset(planesA[0], 0xAA, layout.pitches[0]);
  std::memset(planesB[0], 0xBB, layout.pitches[0]);
  frames.release(a);
  frames.release(b);
  // Unlocked but not displayed yet: a third picture must not reuse either buffer.
  void* c = frames.acquire();
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  frames.publish(a);
  frames.publish(b);
  EXPECT_EQ(notified, 3);
  FrameView seen;
  ASSERT_TRUE(frames.readLatest([&](const FrameView& v) { seen = v; }));
  EXPECT_EQ(seen.format, PixelFormat::I420);
  EXPECT_EQ(seen.width, 64U);
  EXPECT_EQ(seen.height, 32U);
  EXPECT_EQ(seen.pitches[0], 64U);
  EXPECT_EQ(seen.pitches[1], 32U);
  EXPECT_EQ(seen.serial, 2U);
  EXPECT_EQ(seen.planes[0], planesB[0]);
  // The latest frame is never handed to the decoder; the replaced one is free again.
  frames.release(c);
  void* d = frames.acquire();
  EXPECT_NE(d, b);
  EXPECT_EQ(d, a);
  frames.clear();
  EXPECT_EQ(notified, 4);
  EXPECT_FALSE(frames.readLatest([](const FrameView&) {}));
}

// A reader scaling a frame takes time: meanwhile the producer goes on publishing (no lock is
// held), never into the frame being read, and the frame survives a format change.
TEST(FrameBuffer, AHeldFrameIsNeitherLockedNorReused) {
  FrameBuffer frames;
  const FrameLayout layout = frames.configure(PixelFormat::I420, 64, 32);
  publishFilled(frames, layout, 1);
  bool intact = true;
  ASSERT_TRUE(frames.readLatest([&](const FrameView& held) {
    for (std::uint8_t n = 2; n < 12; ++n) {
      publishFilled(frames, layout, n);
      intact = intact && held.planes[0][0] == 1 && held.planes[2][layout.pitches[2] * 15] == 1;
    }
    frames.configure(PixelFormat::I420, 32, 16);  // the held frame's memory stays until it is let go
    publishFilled(frames, frames.configure(PixelFormat::I420, 32, 16), 99);
    intact = intact && held.planes[0][layout.pitches[0] * 31] == 1;
  }));
  EXPECT_TRUE(intact);
  EXPECT_EQ(frames.framesPublished(), 12U);
}

// Paused, libVLC shows its last picture again as new copies: those are neither published nor
// notified, while a different picture (a seek while paused) is; playing, every picture is.
TEST(FrameBuffer, WhilePausedCopiesOfTheLatestPictureAreNotPublished) {
  FrameBuffer frames;
  int notified = 0;
  frames.setNewFrameCallback([&] { ++notified; });
  const FrameLayout layout = frames.configure(PixelFormat::I420, 64, 32);
  publishFilled(frames, layout, 7);
  frames.setPaused(true);
  const int before = notified;
  for (int i = 0; i < 5; ++i) publishFilled(frames, layout, 7);
  EXPECT_EQ(frames.framesPublished(), 1U);
  EXPECT_EQ(frames.copiesDropped(), 5U);
  EXPECT_EQ(notified, before);

  // A picture that differs in its last byte only.
  void* seek = frames.acquire();
  std::uint8_t* planes[3];
  frames.planes(seek, planes);
  for (unsigned i = 0; i < layout.planeCount; ++i)
    std::memset(planes[i], 7, std::size_t{layout.pitches[i]} * layout.lines[i]);
  planes[2][std::size_t{layout.pitches[2]} * layout.lines[2] - 1] = 8;
  frames.release(seek);
  frames.publish(seek);
  EXPECT_EQ(frames.framesPublished(), 2U);
  EXPECT_EQ(notified, before + 1);

  frames.setPaused(false);
  publishFilled(frames, layout, 9);
  publishFilled(frames, layout, 9);  // a still scene, playing
  EXPECT_EQ(frames.framesPublished(), 4U);
}

TEST(FrameBuffer, CountsPaintedAndReplacedPictures) {
  FrameBuffer frames;
  const FrameLayout layout = frames.configure(PixelFormat::I420, 16, 16);
  for (std::uint8_t n = 1; n <= 5; ++n) publishFilled(frames, layout, n);
  frames.markPainted(1);
  frames.markPainted(1);  // painted again (a resize): counted once
  frames.markPainted(4);  // 2 and 3 were replaced before they were painted
  frames.markPainted(9);  // never published: ignored
  PictureCounts counts = frames.takePictureCounts();
  EXPECT_EQ(counts.published, 5U);
  EXPECT_EQ(counts.painted, 2U);
  EXPECT_EQ(counts.replaced, 2U);  // 5 may still be on its way to the screen

  // The next video counts from where this one stopped.
  frames.markPainted(5);  // a late paint of the previous video
  for (std::uint8_t n = 6; n <= 8; ++n) publishFilled(frames, layout, n);
  frames.markPainted(8);
  counts = frames.takePictureCounts();
  EXPECT_EQ(counts.published, 3U);
  EXPECT_EQ(counts.painted, 1U);
  EXPECT_EQ(counts.replaced, 2U);
  EXPECT_EQ(frames.takePictureCounts().published, 0U);
}

TEST(FrameBuffer, ReaderSeesWholeFramesWhileTheProducerRuns) {
  FrameBuffer frames;
  const FrameLayout layout = frames.configure(PixelFormat::I420, 64, 32);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int n = 1; n <= 2000; ++n) publishFilled(frames, layout, static_cast<std::uint8_t>(n));
    done = true;
  });
  int torn = 0;
  while (!done) {
    frames.readLatest([&](const FrameView& v) {
      const std::uint8_t first = v.planes[0][0];
      for (unsigned p = 0; p < 3; ++p)
        for (unsigned i = 0; i < v.pitches[p] * (p == 0 ? 32U : 16U); ++i) torn += v.planes[p][i] != first ? 1 : 0;
    });
  }
  producer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(frames.framesPublished(), 2000U);
}

}  // namespace
}  // namespace ixo
