/*
 * Checks the window sizing functions against fixed numbers, then the placement record both as
 * bytes in memory and as a file on disk. The sizing tests are plain calls that compare results.
 * The placement tests share a fixture that gives each of them a folder of its own, so a record
 * written by one is not seen by another. Reading also depends on a monitor lookup passed in by the
 * test, which is how a saved rectangle can be refused without real monitors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/placement.h"
#include "shell/window_sizing.h"

namespace ixo {
namespace {

TEST(WindowSizing, FirstWindowIsA16By9BoxCentredInTheWorkArea) {
  struct Case {
    Rect workArea;
    Rect window;
  };
  // The rows fit 80 % of the width with a 16:9 height: 1920 gives 1536 x 864, with margins (1920 -
  // 1536) / 2 = 192 and (1040 - 864) / 2 = 88. In the second row 2048 x 1152 would be too tall, so
  // the height becomes 884 and the width 884 x 16 / 9 = 1571, cut down from 1571.6; the left
  // margin 494.5 is cut to 494.
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1040}, {192, 88, 192 + 1536, 88 + 864}},
      {{0, 0, 2560, 1040}, {494, 78, 494 + 1571, 78 + 884}},  // held to 85 % of the height
      {{0, 0, 1280, 800}, {128, 112, 128 + 1024, 112 + 576}},
      // A work area that does not start at the origin (task bar on the left or top).
      {{60, 40, 60 + 1920, 40 + 1040}, {60 + 192, 40 + 88, 60 + 192 + 1536, 40 + 88 + 864}},
  };
  for (const Case& c : cases) {
    const Rect r = initialWindowRect(c.workArea);
    EXPECT_EQ(r, c.window) << r.left << "," << r.top << " " << r.width() << "x" << r.height();
  }
}

TEST(WindowSizing, MinimumSizeScalesWithTheDpiLikeMulDiv) {
  EXPECT_EQ(minimumWindowSize(96), (Size{640, 400}));
  EXPECT_EQ(minimumWindowSize(144), (Size{960, 600}));
  EXPECT_EQ(minimumWindowSize(192), (Size{1280, 800}));
  EXPECT_EQ(minimumWindowSize(100), (Size{667, 417}));  // 666.67 and 416.67 round to nearest
  // A DPI of 0 counts as 96, so the minimum never collapses to an empty size.
  EXPECT_EQ(minimumWindowSize(0), (Size{640, 400}));
}

TEST(WindowSizing, NeverStartsMinimised) {
  EXPECT_EQ(initialShowCommand(2), 1);
  EXPECT_EQ(initialShowCommand(1), 1);
  EXPECT_EQ(initialShowCommand(3), 3);
  EXPECT_EQ(initialShowCommand(10), 10);
}

class PlacementFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ixo-placement-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same seed and test name give the same path again, so whatever an interrupted run left
    // there must go before the test looks for a missing file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "fenetre.bin";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Goes round writePlacementFile so that a test can store a record the writer would not produce.
  // The stream closes on return, so the bytes are in the file before it is read back.
  void writeBytes(const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir_, file_;
};

const MonitorLookup kAnyMonitor = [](const Rect&) { return true; };
// One 1920 x 1080 monitor at the origin.
const MonitorLookup kOneMonitor = [](const Rect& r) {
  // Touching an edge is not enough: a rectangle starting at x = 1920 lies outside, one starting at
  // 1919 overlaps by a pixel.
  return r.left < 1920 && r.right > 0 && r.top < 1080 && r.bottom > 0;
};

// Negative coordinates are included on purpose, since they show that the fields are stored and
// read back as signed numbers.
WindowPlacement sample() {
  WindowPlacement p;
  p.flags = 2;
  p.showCmd = kShowMaximized;
  p.minPosition = {-1, -1};
  p.maxPosition = {-32000, 7};
  p.normalPosition = {-100, 50, 1436, 914};
  return p;
}

// The record is eleven 32-bit fields, lowest byte first, which makes 44 bytes. For example the
// right edge 1436 is 0x059C and is stored as 9C 05 00 00, and -100 is stored as 9C FF FF FF.
TEST_F(PlacementFile, HasTheWindowsRecordLayout) {
  const auto bytes = encodePlacement(sample());
  const std::vector<std::uint8_t> expected = {
      44, 0, 0, 0,  2, 0, 0, 0,  3, 0, 0, 0,                   // length, flags, showCmd
      0xFF, 0xFF, 0xFF, 0xFF,  0xFF, 0xFF, 0xFF, 0xFF,         // minimised position -1, -1
      0x00, 0x83, 0xFF, 0xFF,  7, 0, 0, 0,                     // maximised position -32000, 7
      0x9C, 0xFF, 0xFF, 0xFF,  50, 0, 0, 0,  0x9C, 5, 0, 0,  0x92, 3, 0, 0,  // normal rectangle
  };
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(decodePlacement(bytes), sample());
}

TEST_F(PlacementFile, RoundTripsThroughTheFile) {
  ASSERT_TRUE(writePlacementFile(file_, sample()));
  EXPECT_EQ(std::filesystem::file_size(file_), 44u);
  const auto read = readPlacementFile(file_, kAnyMonitor);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, sample());

  // Replacing keeps exactly 44 bytes, and the length field is always 44.
  WindowPlacement other = sample();
  // A stored length of 12 would be refused on reading, as 40 is in the next test, so the
  // successful read below shows that the writer does not take this value over.
  other.length = 12;
  other.normalPosition = {10, 10, 800, 600};
  ASSERT_TRUE(writePlacementFile(file_, other));
  EXPECT_EQ(std::filesystem::file_size(file_), 44u);
  ASSERT_TRUE(readPlacementFile(file_, kAnyMonitor));
  EXPECT_EQ(readPlacementFile(file_, kAnyMonitor)->normalPosition, other.normalPosition);

  EXPECT_FALSE(writePlacementFile(dir_ / "missing-folder" / "fenetre.bin", sample()));
}

TEST_F(PlacementFile, TrustsOnlyAWholeRecordOnAnExistingMonitor) {
  EXPECT_FALSE(readPlacementFile(file_, kAnyMonitor)) << "missing file";

  auto bytes = encodePlacement(sample());
  writeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 43));
  EXPECT_FALSE(readPlacementFile(file_, kAnyMonitor)) << "43 bytes";

  WindowPlacement wrongLength = sample();
  // encodePlacement keeps the length it is given, unlike writePlacementFile, so the bad record is
  // encoded here and stored with writeBytes.
  wrongLength.length = 40;
  bytes = encodePlacement(wrongLength);
  writeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_FALSE(readPlacementFile(file_, kAnyMonitor)) << "length field 40";

  // Saved on a monitor that has been unplugged (right of the only one left).
  WindowPlacement unplugged = sample();
  unplugged.normalPosition = {2000, 100, 3000, 700};
  ASSERT_TRUE(writePlacementFile(file_, unplugged));
  EXPECT_FALSE(readPlacementFile(file_, kOneMonitor));
  // Partly on the monitor is enough; the lookup sees the normal rectangle.
  unplugged.normalPosition = {1800, 100, 2800, 700};
  ASSERT_TRUE(writePlacementFile(file_, unplugged));
  Rect seen;
  EXPECT_TRUE(readPlacementFile(file_, [&](const Rect& r) { seen = r; return kOneMonitor(r); }));
  EXPECT_EQ(seen, unplugged.normalPosition);
  // The same file was accepted just above; without a lookup no monitor can be confirmed, so it is
  // refused.
  EXPECT_FALSE(readPlacementFile(file_, nullptr));
}

TEST_F(PlacementFile, MinimisedHiddenOrUnknownShowCommandsComeBackNormal) {
  // The pairs 11 and 12 mark the upper end of the accepted commands. A command outside the range
  // does not spoil the record: it is still read, with only the command replaced.
  for (const auto& [saved, restored] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {kShowMinimized, kShowNormal}, {kShowMinimize, kShowNormal}, {kShowMaximized, kShowMaximized},
           {kShowNormal, kShowNormal}, {7, 7}, {0, kShowNormal}, {11, 11}, {12, kShowNormal},
           {0xFFFFFFFFu, kShowNormal}}) {
    WindowPlacement p = sample();
    p.showCmd = saved;
    ASSERT_TRUE(writePlacementFile(file_, p));
    const auto read = readPlacementFile(file_, kAnyMonitor);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->showCmd, restored) << saved;
  }
}

}  // namespace
}  // namespace ixo
