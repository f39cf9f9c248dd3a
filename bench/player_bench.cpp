// Player benchmarks, each against a baseline run side by side (figures only, no assertion):
// 1. time from load to the first {"buffering":false,"paused":false}: a local file (baseline)
//    vs the same file over http through the loopback video relay;
// 2. CPU while a 1080p clip plays through the frame sink (decode + the copy of each YUV
//    picture into the sink), vs libVLC decoding the same clip into a dummy video output
//    (baseline).
// Media is generated with ffmpeg into a temporary folder. Run: build/bench/bench/player_bench
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vlc/vlc.h>

#include "player/frame_buffer.h"
#include "common/text.h"
#include "player/player.h"
#include "player/relay_hooks.h"
#include "player/webvtt_srt.h"
#include "relay/video_relay.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Waits for the first "started" state after each load.
class StartWatcher {
 public:
  ixo::EventPoster poster() {
    return [this](std::string json) {
      if (json.find("\"payload\":{\"buffering\":false,\"paused\":false}") != std::string::npos) {
        std::lock_guard lock(mutex_);
        started_ = true;
        cond_.notify_all();
      }
      return true;
    };
  }
  void reset() {
    std::lock_guard lock(mutex_);
    started_ = false;
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [this] { return started_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool started_ = false;
};

double loadToStartMs(ixo::Player& player, StartWatcher& watcher, const std::string& url) {
  watcher.reset();
  const auto begin = Clock::now();
  player.load(url, "film", 0);
  if (!watcher.wait()) return -1;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  player.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return ms;
}

void benchStartLatency(const fs::path& clip) {
  std::ifstream in(clip, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  ixo::test::TestServer server([&data](const ixo::test::TestRequest& r, ixo::test::TestConnection& c) {
    ixo::test::serveBytes(r, c, data, "video/mp4");
  });
  ixo::VideoRelay relay;
  if (!relay.start("DORAZodezi/1.0 (Windows)")) {
    std::printf("relay did not start\n");
    return;
  }
  ixo::FrameBuffer frames;
  StartWatcher watcher;
  ixo::Player player;
  ixo::PlayerSetup setup;
  setup.poster = watcher.poster();
  setup.userAgent = "DORAZodezi/1.0 (Windows)";
  setup.version = "1.1.83";
  setup.video.frames = &frames;
  setup.relay = ixo::relayHooksFrom(&relay);
  if (!player.start(std::move(setup))) {
    std::printf("libVLC did not start\n");
    return;
  }
  const std::string local = ixo::fileUriFromPath(clip.string());
  const std::string remote = server.url("/film/clip.mp4");
  std::vector<double> localMs, relayMs;
  for (int round = 0; round < 7; ++round) {  // interleaved so both see the same machine state
    localMs.push_back(loadToStartMs(player, watcher, local));
    relayMs.push_back(loadToStartMs(player, watcher, remote));
  }
  player.shutdown();
  relay.stop();
  const double a = median(localMs), b = median(relayMs);
  std::printf("load -> first picture (median of 7): local file %.1f ms, through the relay %.1f ms, ratio %.2f\n",
              a, b, b / a);
}

double cpuPerSecondWithFrameSink(const fs::path& clip, double seconds, std::uint64_t& framesOut) {
  ixo::FrameBuffer frames;
  StartWatcher watcher;
  ixo::Player player;
  ixo::PlayerSetup setup;
  setup.poster = watcher.poster();
  setup.video.frames = &frames;
  if (!player.start(std::move(setup))) return -1;
  player.load(ixo::fileUriFromPath(clip.string()), "film", 0);
  watcher.wait();
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  framesOut = frames.framesPublished();
  player.shutdown();
  return cpu / wall;
}

double cpuPerSecondDummyOutput(const fs::path& clip, double seconds) {
  const char* args[] = {"--ignore-config", "--vout=dummy", "--no-sub-autodetect-file"};
  libvlc_instance_t* vlc = libvlc_new(3, args);
  libvlc_media_player_t* mp = libvlc_media_player_new(vlc);
  libvlc_media_t* media = libvlc_media_new_path(vlc, clip.string().c_str());
  libvlc_media_player_set_media(mp, media);
  libvlc_media_release(media);
  libvlc_media_player_play(mp);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  libvlc_media_player_stop(mp);
  libvlc_media_player_release(mp);
  libvlc_release(vlc);
  return cpu / wall;
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::printf("failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("ixo-player-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path small = dir / "small.mp4";
  const fs::path hd = dir / "hd.mp4";
  run("ffmpeg -y -nostdin -f lavfi -i testsrc=size=640x360:rate=25:duration=6 -f lavfi"
      " -i sine=duration=6 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"
      " -movflags +faststart '" + small.string() + "'");
  run("ffmpeg -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=12 -c:v libx264"
      " -preset ultrafast -pix_fmt yuv420p '" + hd.string() + "'");

  benchStartLatency(small);
  std::uint64_t frames = 0;
  const double sink = cpuPerSecondWithFrameSink(hd, 6.0, frames);
  const double dummy = cpuPerSecondDummyOutput(hd, 6.0);
  std::printf("1080p25 playback CPU (cores busy): frame sink %.2f (%llu frames published), "
              "dummy output %.2f, ratio %.2f\n",
              sink, static_cast<unsigned long long>(frames), dummy, sink / dummy);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
