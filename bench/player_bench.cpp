// Player benchmarks, each against a baseline run side by side (figures only, no assertion):
// 1. time from load to the first {"buffering":false,"paused":false}: a local file (baseline)
//    vs the same file over http through the loopback video relay;
// 2. CPU while a 1080p clip plays through the frame sink (decode + the copy of each YUV
//    picture into the sink), vs libVLC decoding the same clip into a dummy video output
//    (baseline);
// 3. how long the worker takes to answer a "stats" queued right behind a stop, right after the
//    first picture vs 1 s later (baseline), for MPEG-TS and mp4; and, for a zap from a TS
//    channel that has just started (one load, or four in a row), the answer to a stats request
//    queued behind the loads and the time to the first picture of the last channel.
// Media is generated with ffmpeg into a temporary folder. Run: build/bench/bench/player_bench
// (add the argument "stop" for section 3 alone).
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
#include "app/relay_hooks.h"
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

// Records when "started" states and "stats" events arrive, for the stop and zap figures.
class EventClock {
 public:
  ixo::EventPoster poster() {
    return [this](std::string json) {
      std::lock_guard lock(mutex_);
      if (json.find("\"payload\":{\"buffering\":false,\"paused\":false}") != std::string::npos)
        ++started_;
      if (json.rfind("{\"ev\":\"stats\"", 0) == 0) ++stats_;
      cond_.notify_all();
      return true;
    };
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int stats() {
    std::lock_guard lock(mutex_);
    return stats_;
  }
  // Waits until more than `seen` of the chosen events arrived; false after 20 s.
  bool waitStarted(int seen) { return waitAbove(started_, seen); }
  bool waitStats(int seen) { return waitAbove(stats_, seen); }

 private:
  bool waitAbove(const int& counter, int seen) {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(20), [&] { return counter > seen; });
  }
  std::mutex mutex_;
  std::condition_variable cond_;
  int started_ = 0;
  int stats_ = 0;
};

double msSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Plays `url` until its first picture, waits `afterMs`, then stops and times the answer to a
// stats request queued right behind the stop.
double stopAnswerMs(ixo::Player& player, EventClock& events, const std::string& url, int afterMs) {
  const int started = events.started();
  player.load(url, "live", 0);
  if (!events.waitStarted(started)) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
  const int stats = events.stats();
  const auto begin = Clock::now();
  player.stop();
  player.stats();
  if (!events.waitStats(stats)) return -1;
  const double ms = msSince(begin);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the stop is over
  return ms;
}

// Zaps from a TS channel that has just shown its first picture: `hops` loads in a row (the
// last one is the channel wanted) and a stats request behind them. Times the answer to the
// stats request and the first picture of the last channel, from the first load.
struct Zap {
  double statsMs = -1;
  double pictureMs = -1;
};
Zap zap(ixo::Player& player, EventClock& events, const std::string& from, const std::string& to,
        int hops) {
  Zap result;
  int started = events.started();
  player.load(from, "live", 0);
  if (!events.waitStarted(started)) return result;
  started = events.started();
  const int stats = events.stats();
  const auto begin = Clock::now();
  for (int hop = 0; hop < hops; ++hop) player.load(hop + 1 < hops ? from : to, "live", 0);
  player.stats();
  if (events.waitStats(stats)) result.statsMs = msSince(begin);
  if (events.waitStarted(started)) result.pictureMs = msSince(begin);
  player.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return result;
}

std::string figures(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f ms, max %.1f ms", values[values.size() / 2],
                values.back());
  return text;
}

void benchStopAndZap(const fs::path& ts, const fs::path& mp4) {
  ixo::FrameBuffer frames;
  EventClock events;
  ixo::Player player;
  ixo::PlayerSetup setup;
  setup.poster = events.poster();
  setup.video.frames = &frames;
  if (!player.start(std::move(setup))) {
    std::printf("libVLC did not start\n");
    return;
  }
  const std::string tsUrl = ixo::fileUriFromPath(ts.string());
  const std::string mp4Url = ixo::fileUriFromPath(mp4.string());
  constexpr int kRounds = 5;
  struct Case { const char* name; const std::string* url; int afterMs; std::vector<double> ms; };
  Case cases[] = {{"MPEG-TS, right after the first picture", &tsUrl, 0, {}},
                  {"MPEG-TS, 1 s later", &tsUrl, 1000, {}},
                  {"mp4, right after the first picture", &mp4Url, 0, {}},
                  {"mp4, 1 s later", &mp4Url, 1000, {}}};
  for (int round = 0; round < kRounds; ++round) {
    for (Case& c : cases) c.ms.push_back(stopAnswerMs(player, events, *c.url, c.afterMs));
  }
  for (const Case& c : cases) {
    std::printf("stop -> stats answered, %s: %s\n", c.name, figures(c.ms).c_str());
  }
  std::printf("ratio MPEG-TS right after the first picture / 1 s later: %.1f\n",
              median(cases[0].ms) / std::max(median(cases[1].ms), 0.1));
  for (int hops : {1, 4}) {
    std::vector<double> statsMs, pictureMs;
    for (int round = 0; round < kRounds; ++round) {
      const Zap z = zap(player, events, tsUrl, tsUrl, hops);
      statsMs.push_back(z.statsMs);
      pictureMs.push_back(z.pictureMs);
    }
    std::printf("zap TS -> TS with %d load(s) in a row: stats answered %s; first picture %s\n",
                hops, figures(statsMs).c_str(), figures(pictureMs).c_str());
  }
  player.shutdown();
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::printf("failed: %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool stopOnly = argc > 1 && std::string(argv[1]) == "stop";  // section 3 alone
  const fs::path dir = fs::temp_directory_path() / ("ixo-player-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path small = dir / "small.mp4";
  const fs::path hd = dir / "hd.mp4";
  const fs::path ts = dir / "small.ts";  // as ffmpeg muxes it: pictures due 0.7 s after the clock
  run("ffmpeg -y -nostdin -f lavfi -i testsrc=size=640x360:rate=25:duration=6 -f lavfi"
      " -i sine=duration=6 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"
      " -movflags +faststart '" + small.string() + "'");
  run("ffmpeg -y -nostdin -i '" + small.string() + "' -c copy -f mpegts '" + ts.string() + "'");

  if (!stopOnly) benchStartLatency(small);
  benchStopAndZap(ts, small);
  if (!stopOnly) {
    run("ffmpeg -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=12 -c:v libx264"
        " -preset ultrafast -pix_fmt yuv420p '" + hd.string() + "'");
    std::uint64_t frames = 0;
    const double sink = cpuPerSecondWithFrameSink(hd, 6.0, frames);
    const double dummy = cpuPerSecondDummyOutput(hd, 6.0);
    std::printf("1080p25 playback CPU (cores busy): frame sink %.2f (%llu frames published), "
                "dummy output %.2f, ratio %.2f\n",
                sink, static_cast<unsigned long long>(frames), dummy, sink / dummy);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
