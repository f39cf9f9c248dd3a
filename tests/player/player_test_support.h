// Shared pieces of the player tests: a temporary folder, generated media, a clock that tests
// can move forward, and a recorder of the events the player posts.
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

namespace ixo::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);

// The steady clock plus an offset the test adds to (a jump forward without sleeping).
class OffsetClock final : public Clock {
 public:
  std::uint64_t nowMs() const override;
  void advance(std::uint64_t ms) { offset_ += ms; }

 private:
  std::atomic<std::uint64_t> offset_{0};
};

// One posted event, split into its name and payload.
struct Event {
  std::string name;
  std::string payload;
};

class EventRecorder {
 public:
  // The poster to hand to the player.
  std::function<bool(std::string)> poster();
  std::vector<Event> events() const;
  // Waits until an event matching pred has been recorded after position `from`; returns its
  // position, or -1 after the timeout.
  int waitFor(const std::function<bool(const Event&)>& pred, int timeoutMs = 10000,
              std::size_t from = 0) const;
  int waitFor(const std::string& name, int timeoutMs = 10000, std::size_t from = 0) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cond_;
  std::vector<Event> events_;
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
