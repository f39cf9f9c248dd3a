// The player's machinery: the libVLC instance and media player, the worker thread with its
// task queue, and the state of the stream being played.
//
// Threads and fields:
// - The UI thread calls start, enqueue (through Player), setVideoHidden and shutdown.
// - libVLC's threads call onVlc (reads generation_, then the queue only), the log callback
//   (logFilter_ only) and the frame callbacks (the FrameBuffer only).
// - The worker thread runs every task and the poll; after start, only it calls libVLC's
//   media-player functions and touches the stream state (the "worker only" block below).
// - The exception is libvlc_media_player_stop: the stopper thread (player_stopping.cpp) runs
//   it, then queues onStopped. Until onStopped runs, the worker makes no call that would wait
//   for libVLC's input (stopping_ is set).
// queueMutex_ and the log filter's lock are never held together, and no libVLC call is made
// while queueMutex_ is held.
//
// Shutdown order: quit is set, the worker runs every task still queued, joins the stopper,
// stops the media player and releases it and the instance, then ends; the PlayerImpl is
// destroyed after the join.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/player.h"
#include "player/vlc_api.h"
#include "player/vlc_log.h"

namespace ixo {

// A libVLC event as copied on libVLC's thread.
struct VlcEvent {
  std::int32_t generation = 0;
  int type = 0;
  float cache = 0.0F;           // MediaPlayerBuffering
  std::int32_t voutCount = 0;   // MediaPlayerVout
  std::int32_t trackType = -1;  // ESAdded / ESDeleted / ESSelected
  std::int32_t trackId = -1;
};

class PlayerImpl {
 public:
  explicit PlayerImpl(PlayerSetup setup);
  ~PlayerImpl();
  PlayerImpl(const PlayerImpl&) = delete;
  PlayerImpl& operator=(const PlayerImpl&) = delete;

  bool start();
  void shutdown();
  bool running() const { return worker_.joinable(); }
  void enqueue(std::function<void()> task);
  void setVideoHidden(bool hidden);

  // Task bodies, on the worker (player_controls.cpp, player_tracks.cpp, player_subtitles.cpp,
  // player_stats.cpp).
  void load(const std::string& url, const std::string& kind, std::int64_t startMs);
  void play();
  void pause();
  void stop();
  void seek(std::int64_t ms);
  void setRate(float rate);
  void setFill(bool on, std::int32_t w, std::int32_t h);
  void setVolume(float level);
  void setBufferLevel(const std::string& level);
  void setSubtitleScale(float scale);
  void selectAudio(std::int32_t index);
  void selectText(std::int32_t index);
  void setSubtitle(const std::string& vtt);
  void sendStats();
  void logPictureCounts();  // player_stats.cpp

 private:
  // player_impl.cpp
  void run();
  void postEvent(const char* name, const std::string& payload);
  void applyVideoVisibility();
  void attachVideoOutput();
  void releaseVlc();
  std::uint64_t now() const { return clock_->nowMs(); }
  static void logCallback(void* data, int level, const libvlc_log_t* context, const char* format,
                          va_list args);

  // player_events.cpp
  static void onVlc(const libvlc_event_t* event, void* data);
  void handleEvent(const VlcEvent& event);
  void handleError();
  void poll();
  bool resumeRuleHolds();
  void markStarted();
  void sendState(bool buffering, bool paused);
  void notePaused(bool paused);  // paused_, and the frame buffer told
  void sendProgress();
  void sendError(int code, const std::string& message);
  void sendEmptyStream(const std::string& reason);
  int relayStatus() const;
  void setSubTextScaleVariable();
  bool updateFrameGeometry();
  void retryFrameGeometry();

  // player_stopping.cpp
  void stopInput();
  void onStopped();
  void startPendingMedia();
  bool holdWhileStopping(std::function<void()> task, bool forStream);
  void dropHeldStreamTasks();
  void runHeldTasks();

  // player_tracks.cpp
  void sendTracks();
  // The current video track's sample aspect ratio and shown size (0 when unknown).
  bool videoTrackGeometry(unsigned& num, unsigned& den, unsigned& width, unsigned& height);

  // Set once before the worker starts, then read only.
  PlayerSetup setup_;
  const Clock* clock_;
  VlcApi vlc_{};
  libvlc_instance_t* instance_ = nullptr;
  libvlc_media_player_t* mediaPlayer_ = nullptr;
  std::thread worker_;

  std::mutex queueMutex_;  // guards tasks_, quit_ and accepting_
  std::condition_variable queueCond_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  bool accepting_ = false;  // a worker exists to run what is queued

  std::atomic<std::int32_t> generation_{0};  // written by the worker, read by onVlc

  // Worker only.
  bool loaded_ = false;
  bool started_ = false;
  bool emptyReported_ = false;
  bool errorReported_ = false;  // an "error" went out for this stream: the watchdog stays quiet
  bool relayed_ = false;        // mrl_ is a loopback address of the video relay
  bool buffering_ = false;
  bool paused_ = false;
  std::int64_t resumeMs_ = 0;
  bool voutPending_ = false;
  std::string kind_;
  std::string mrl_;
  std::string bufferLevel_ = "SMALL";
  std::uint64_t loadTick_ = 0;
  std::uint64_t lastPollTick_ = 0;
  bool tracksDirty_ = false;
  std::uint64_t tracksDueTick_ = 0;
  std::vector<std::int32_t> audioIds_;
  std::vector<std::int32_t> textIds_;
  std::int32_t externalSpuId_ = -1;
  bool awaitingExternal_ = false;
  std::vector<std::int32_t> spuIdsBeforeExternal_;
  std::int32_t subTextScale_ = 100;
  std::int32_t subtitleFileCounter_ = 0;
  float fps_ = -1.0F;
  std::uint64_t geometryRetryUntil_ = 0;  // 0: the sample aspect ratio is not being waited for
  bool inputOpen_ = false;  // libVLC may hold an input for a stream: a load first stops it
  bool stopping_ = false;   // libvlc_media_player_stop runs on stopper_
  std::thread stopper_;
  libvlc_media_t* pendingMedia_ = nullptr;  // a load waiting for the stop to end
  struct HeldTask {
    std::function<void()> run;
    bool forStream;  // dropped by the next load or stop (a setting is not)
  };
  std::deque<HeldTask> held_;  // commands waiting for the stop to end, in arrival order

  VlcLogFilter logFilter_;           // lastVlcError, lastLogLine, repeatCount
  std::atomic<bool> logReady_{false};
  std::atomic<bool> videoOut_{false};
  std::atomic<bool> videoHidden_{false};
};

}  // namespace ixo
