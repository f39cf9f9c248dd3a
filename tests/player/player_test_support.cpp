/*
 * Produces the clips the player tests play and the clock they can push forward. The first call of
 * testMedia creates a temporary folder, writes two subtitle files into it, has ffmpeg encode four
 * clips and fills a fifth file with noise; later calls return the same paths. Separately, a global
 * test environment registered during static initialisation points XDG_RUNTIME_DIR at a private
 * folder before the tests run.
 */
#include "common/text.h"
#include "player_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>
#include <fstream>
#include <random>
#include <sstream>

#include "player/webvtt_srt.h"

namespace ixo::test {

std::uint64_t OffsetClock::nowMs() const { return systemClock().nowMs() + offset_.load(); }

namespace {

// ASSERT_EQ leaves only this function: a failed command marks the test as failed, and generate
// still goes on to the next one.
void run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

TestMedia generate(const std::filesystem::path& dir) {
  TestMedia media;
  media.video = dir / "clip.mkv";
  media.plain = dir / "plain.mkv";
  media.anamorphic = dir / "anamorphic.ts";
  media.audioOnly = dir / "audio.mka";
  media.garbage = dir / "garbage.bin";
  {
    std::ofstream(dir / "en.srt") << "1\n00:00:00,000 --> 00:00:04,000\nHello\n\n";
    std::ofstream(dir / "de.srt") << "1\n00:00:00,000 --> 00:00:04,000\nHallo\n\n";
  }
  const std::string d = dir.string();
  // The -map numbers follow the order of the inputs: 0 is the picture, 1 and 2 the tones, 3 and 4
  // the subtitle files.
  run("ffmpeg -y -nostdin -f lavfi -i testsrc=size=160x120:rate=25:duration=4"
      " -f lavfi -i sine=frequency=440:duration=4 -f lavfi -i sine=frequency=660:duration=4"
      " -i '" + d + "/en.srt' -i '" + d + "/de.srt'"
      " -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s"
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p"
      " -c:a:0 aac -ac:a:0 2 -c:a:1 ac3 -ac:a:1 6 -c:s srt"
      " -metadata:s:a:0 language=fre -metadata:s:a:1 language=eng"
      " -metadata:s:a:1 title=Commentaire"
      " -metadata:s:s:0 language=eng -metadata:s:s:1 language=ger '" + media.video.string() + "'");
  run("ffmpeg -y -nostdin -f lavfi -i testsrc=size=160x120:rate=25:duration=8"
      " -f lavfi -i sine=frequency=440:duration=8 -c:v libx264 -preset ultrafast"
      " -pix_fmt yuv420p -c:a aac '" + media.plain.string() + "'");
  // The 160 stored columns count double through setsar=2/1, so the picture displays as 320x120.
  run("ffmpeg -y -nostdin -f lavfi -i testsrc=size=320x240:rate=25:duration=4"
      " -vf scale=160:120,setsar=2/1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
      media.anamorphic.string() + "'");
  run("ffmpeg -y -nostdin -f lavfi -i sine=frequency=440:duration=4 -ac 2 -c:a aac '" +
      media.audioOnly.string() + "'");
  std::ofstream garbage(media.garbage, std::ios::binary);
  // The fixed seed yields the same bytes in every run.
  std::mt19937 random(7);
  for (int i = 0; i < 65536; ++i) garbage.put(static_cast<char>(random() & 0x7F));
  return media;
}

}  // namespace

namespace {

// The player's temporary subtitle files go to a private folder of this test program.
class PrivateRuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }

 private:
  TempDir dir_;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const runtimeFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

}  // namespace

const TestMedia& testMedia() {
  static TempDir dir;
  static const TestMedia media = generate(dir.path());
  return media;
}

std::string fileUrl(const std::filesystem::path& path) { return fileUriFromPath(path.string()); }

}  // namespace ixo::test
