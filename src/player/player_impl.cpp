/*
 * Brings libVLC up, feeds its pictures and log lines to the shell, and runs the worker thread that
 * everything else hangs on. A successful start leaves a media player whose callbacks are attached
 * and a worker in run(); a failed one releases whatever it had created. From then on, commands and
 * libVLC events meet in a single queue, which run() empties one task per turn, with the geometry
 * retry and the periodic poll in between. The quit flag ends that loop only once the queue is
 * empty, and the worker itself then releases libVLC before shutdown() gets its join.
 */
#include "player/player_impl.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/json.h"
#include "common/log.h"
#include "player/frame_buffer.h"
#include "player/worker_apartment.h"

namespace ixo {
namespace {

// Longest sleep of an idle worker; without it a quiet queue would also stop the poll, and with it
// the progress events and the watchdog.
constexpr auto kWaitBound = std::chrono::milliseconds(500);
constexpr auto kGeometryRetry = std::chrono::milliseconds(25);  // while the ratio is awaited
constexpr std::uint64_t kPollEveryMs = 500;

// The nine arguments libVLC is started with, in this order.
constexpr const char* kVlcArguments[] = {
    "--ignore-config",         "--no-video-title-show", "--no-osd",
    "--no-snapshot-preview",   "--no-sub-autodetect-file", "--no-keyboard-events",
    "--no-mouse-events",       "--freetype-font=Segoe UI", "--http-reconnect",
};

// The events the worker handles, attached in this order.
constexpr libvlc_event_e kAttachedEvents[] = {
    libvlc_MediaPlayerOpening,         libvlc_MediaPlayerBuffering,
    libvlc_MediaPlayerPlaying,         libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerEndReached,      libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerVout,            libvlc_MediaPlayerESAdded,
    libvlc_MediaPlayerESDeleted,       libvlc_MediaPlayerESSelected,
    libvlc_MediaPlayerLengthChanged,
};

// libVLC's video callbacks when the picture goes to a FrameBuffer. The decoder's own planar
// format is kept (libVLC then only copies the planes); anything else is converted to I420 by
// libVLC. libVLC gives the decoded size, which may hold a few padding rows; the worker tells
// the buffer the visible size.
unsigned frameFormat(void** opaque, char* chroma, unsigned* width, unsigned* height,
                     unsigned* pitches, unsigned* lines) {
  auto* frames = static_cast<FrameBuffer*>(*opaque);
  PixelFormat format = PixelFormat::I420;
  bool fullRange = false;
  // The chroma is a four-character code without a terminating zero, hence memcmp with a length
  // rather than a string comparison.
  if (std::memcmp(chroma, "NV12", 4) == 0) {
    format = PixelFormat::Nv12;
  } else if (std::memcmp(chroma, "VAOP", 4) == 0 || std::memcmp(chroma, "VDV", 3) == 0) {
    // Pictures of a hardware decoder: NV12 is their own layout, fetched with a plain copy.
    format = PixelFormat::Nv12;
    // Writing the code back is how libVLC learns which format to deliver, so it must agree with
    // the format passed to configure() below.
    std::memcpy(chroma, "NV12", 4);
  } else if (std::memcmp(chroma, "J420", 4) == 0) {
    fullRange = true;  // I420 with full-range levels: kept as it is
  } else {
    std::memcpy(chroma, "I420", 4);
  }
  const FrameLayout layout = frames->configure(format, *width, *height, fullRange);
  *width = layout.width;
  *height = layout.height;
  for (unsigned i = 0; i < layout.planeCount; ++i) {
    pitches[i] = layout.pitches[i];
    lines[i] = layout.lines[i];
  }
  return 3;  // pictures libVLC may hold at once
}
void frameCleanup(void* opaque) { static_cast<FrameBuffer*>(opaque)->clear(); }
// The picture returned here is the one libVLC passes back to frameUnlock and frameDisplay, which
// is how acquire, release and publish concern the same buffer.
void* frameLock(void* opaque, void** planes) {
  auto* frames = static_cast<FrameBuffer*>(opaque);
  void* picture = frames->acquire();
  std::uint8_t* starts[3];
  frames->planes(picture, starts);
  for (unsigned i = 0; i < 3; ++i) planes[i] = starts[i];
  return picture;
}
void frameUnlock(void* opaque, void* picture, void* const* /*planes*/) {
  static_cast<FrameBuffer*>(opaque)->release(picture);
}
void frameDisplay(void* opaque, void* picture) {
  static_cast<FrameBuffer*>(opaque)->publish(picture);
}

}  // namespace

// The clock is chosen from setup_ and not from the parameter, which has been moved from by then;
// this relies on setup_ being declared before clock_.
PlayerImpl::PlayerImpl(PlayerSetup setup)
    : setup_(std::move(setup)), clock_(setup_.clock != nullptr ? setup_.clock : &systemClock()) {}

PlayerImpl::~PlayerImpl() { shutdown(); }

bool PlayerImpl::start() {
  std::string reason;
  if (!loadVlcApi(setup_.vlcLibrary, setup_.vlcCoreLibrary, vlc_, reason)) {
    logMessage("vlc : bibliotheque indisponible : %s", reason.c_str());
    return false;
  }
  instance_ = vlc_.libvlc_new(static_cast<int>(std::size(kVlcArguments)), kVlcArguments);
  if (instance_ == nullptr) {
    logMessage("libvlc_new a echoue");
    return false;
  }
  noteMissingPluginCache(vlc_.pluginCache);
  vlc_.libvlc_set_user_agent(instance_, "IXO TV", setup_.userAgent.c_str());
  vlc_.libvlc_set_app_id(instance_, "da.vezov.arorovi", setup_.version.c_str(), "diver");
  vlc_.libvlc_log_set(instance_, &PlayerImpl::logCallback, this);

  mediaPlayer_ = vlc_.libvlc_media_player_new(instance_);
  if (mediaPlayer_ == nullptr) {
    logMessage("vlc : libvlc_media_player_new a echoue");
    releaseVlc();
    return false;
  }
  attachVideoOutput();
  vlc_.libvlc_video_set_key_input(mediaPlayer_, 0);
  vlc_.libvlc_video_set_mouse_input(mediaPlayer_, 0);
  // The variable is created once here so that setSubTextScaleVariable can set it later.
  vlc_.var_Create(mediaPlayer_, "sub-text-scale", kVlcVarInteger);

  libvlc_event_manager_t* events = vlc_.libvlc_media_player_event_manager(mediaPlayer_);
  for (libvlc_event_e type : kAttachedEvents) {
    vlc_.libvlc_event_attach(events, type, &PlayerImpl::onVlc, this);
  }
  // Until this point logCallback drops what libVLC says, including its messages while the media
  // player is being created.
  logReady_ = true;

  {
    std::lock_guard lock(queueMutex_);
    // Set before the thread exists, so that no task queued right after its creation is refused;
    // the catch below takes it back.
    accepting_ = true;
  }
  try {
    worker_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    logMessage("lecteur : fil de lecture impossible a creer (%s)", e.what());
    {
      std::lock_guard lock(queueMutex_);
      accepting_ = false;
      tasks_.clear();
    }
    logReady_ = false;
    // No worker exists to do the release, so it happens on the calling thread.
    releaseVlc();
    return false;
  }
  return true;
}

// A window wins when both outputs are set, and the frame callbacks are then not installed.
void PlayerImpl::attachVideoOutput() {
  if (setup_.video.window != nullptr) {
    vlc_.libvlc_media_player_set_hwnd(mediaPlayer_, setup_.video.window);
  } else if (setup_.video.frames != nullptr) {
    vlc_.libvlc_video_set_format_callbacks(mediaPlayer_, &frameFormat, &frameCleanup);
    vlc_.libvlc_video_set_callbacks(mediaPlayer_, &frameLock, &frameUnlock, &frameDisplay,
                                    setup_.video.frames);
  }
}

void PlayerImpl::releaseVlc() {
  // The stopper may still be inside libvlc_media_player_stop, so it has to end before the media
  // player is released. The pointers are reset as they go, which makes a second call harmless.
  if (stopper_.joinable()) stopper_.join();
  if (pendingMedia_ != nullptr) {
    vlc_.libvlc_media_release(pendingMedia_);
    pendingMedia_ = nullptr;
  }
  if (mediaPlayer_ != nullptr) {
    vlc_.libvlc_media_player_stop(mediaPlayer_);
    vlc_.libvlc_media_player_release(mediaPlayer_);
    mediaPlayer_ = nullptr;
  }
  if (instance_ != nullptr) {
    vlc_.libvlc_release(instance_);
    instance_ = nullptr;
  }
}

void PlayerImpl::shutdown() {
  {
    std::lock_guard lock(queueMutex_);
    quit_ = true;
  }
  queueCond_.notify_one();
  // After the join the thread is no longer joinable, so a repeated call, or one after a failed
  // start, passes straight through.
  if (worker_.joinable()) worker_.join();
}

void PlayerImpl::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(queueMutex_);
    if (!accepting_) return;  // without a worker (libVLC absent) nothing would run it
    tasks_.push_back(std::move(task));
  }
  queueCond_.notify_one();
}

void PlayerImpl::run() {
  const WorkerApartment apartment;  // left after libVLC is released below
  lastPollTick_ = now();
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queueMutex_);
      // While a sample aspect ratio is awaited the worker wakes every 25 ms instead of 500, so
      // that retryFrameGeometry gets its chances.
      const auto bound = geometryRetryUntil_ != 0 ? kGeometryRetry : kWaitBound;
      const auto deadline = std::chrono::steady_clock::now() + bound;
      queueCond_.wait_until(lock, deadline, [this] { return quit_ || !tasks_.empty(); });
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (quit_) {
        // Reached only with an empty queue: tasks queued before the quit still run.
        break;
      }
    }
    // Runs with the queue unlocked, so onVlc can queue events from libVLC's threads while a task
    // is inside a libVLC call.
    if (task) task();
    retryFrameGeometry();
    const std::uint64_t tick = now();
    if (tick - lastPollTick_ >= kPollEveryMs) {
      // Counts from this turn, not from the missed due time: if the last poll was at 1000 and a
      // task lasts until 2300, one poll runs and the next is due at 2800, without catching up.
      lastPollTick_ = tick;
      poll();
    }
  }
  if (loaded_) logPictureCounts();
  releaseVlc();
}

void PlayerImpl::postEvent(const char* name, const std::string& payload) {
  if (setup_.poster) setup_.poster(makeEvent(name, payload));  // a refused event is lost
}

void PlayerImpl::setVideoHidden(bool hidden) {
  videoHidden_.exchange(hidden);
  applyVideoVisibility();
}

void PlayerImpl::applyVideoVisibility() {
  if (!setup_.video.setVisible) return;
  // Both flags are atomic because the worker changes one and the UI thread the other; each side
  // recomputes the result from the two after its own change.
  setup_.video.setVisible(videoOut_.load() && !videoHidden_.load());
}

void PlayerImpl::logCallback(void* data, int level, const libvlc_log_t* context,
                             const char* format, va_list args) {
  auto* self = static_cast<PlayerImpl*>(data);
  const bool debug = vlcDebugEnabled();
  if (!self->logReady_.load()) return;
  if (level < LIBVLC_WARNING && !debug) return;
  char text[512];
  // Longer messages are cut to 511 characters plus the terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  const char* module = nullptr;
  const char* file = nullptr;
  unsigned line = 0;
  self->vlc_.libvlc_log_get_context(context, &module, &file, &line);
  const std::string message = std::string(module != nullptr ? module : "?") + ": " + text;
  // The filter decides what reaches the log, and may return several lines or none for one message;
  // handleError later asks the same filter for the last error.
  for (const std::string& out :
       self->logFilter_.accept(static_cast<VlcLogLevel>(level), message, debug)) {
    logMessage("%s", out.c_str());
  }
}

}  // namespace ixo
