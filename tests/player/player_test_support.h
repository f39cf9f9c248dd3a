// Shared pieces of the player tests: generated media and a clock that tests can move forward
// (the temporary folder and the event recorder are the shared ones of tests/support).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"

namespace ixo::test {

// The steady clock plus an offset the test adds to (a jump forward without sleeping).
class OffsetClock final : public Clock {
 public:
  std::uint64_t nowMs() const override;
  void advance(std::uint64_t ms) { offset_ += ms; }

 private:
  std::atomic<std::uint64_t> offset_{0};
};

// Media generated once per test program with ffmpeg (tiny clips).
struct TestMedia {
  std::filesystem::path video;      // 4 s, 160x120 H.264 25 fps; audio fre AAC stereo and eng
                                    // AC3 5.1 titled "Commentaire"; subtitles eng and ger
  std::filesystem::path plain;      // 8 s, 160x120 H.264 25 fps, one AAC track, no subtitles
  std::filesystem::path anamorphic; // 4 s, 160x120 H.264 in MPEG-TS, sample aspect ratio 2:1
  std::filesystem::path audioOnly;  // 4 s AAC stereo in Matroska, no video
  std::filesystem::path garbage;    // bytes no demuxer recognises
};
const TestMedia& testMedia();  // generates on first use (fails the test when ffmpeg fails)

// "file:///..." for a local path.
std::string fileUrl(const std::filesystem::path& path);

}  // namespace ixo::test
