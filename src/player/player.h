// The native video player: one libVLC media player driven by a worker thread.
//
// The host creates one Player for the life of the shell, calls start() once on the UI thread and
// shutdown() while its main window closes. Every other operation may be called from the UI
// thread between the two: it only queues a task for the worker and returns at once. Tasks run one
// after another in the order they were queued, interleaved with libVLC's events; none is merged.
// The one kind dropped is a stream command with no stream left to act on: one given while the
// last stream is being let go is held, and dropped when a new load or a stop overtakes it.
// Results reach the page only as events ("state", "progress", "error", "ended", "tracks",
// "stats") handed to the EventPoster.
//
// libVLC is loaded at run time: without it, start() logs why and returns false, and the shell
// goes on without video playback (the host then forwards no player command).
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/event_poster.h"

namespace ixo {

class FrameBuffer;
class PlayerImpl;

// Where the picture goes. Exactly one of window / frames is used:
// - window: a native window handle (HWND on Windows) handed to libVLC as its drawable;
// - frames: when window is null, libVLC hands its decoded pictures to this buffer in the
//   decoder's own YUV layout (I420 or NV12) and the host scales and paints its latest frame
//   under the page.
//   Not owned; it must outlive the player (until shutdown() returned).
// setVisible is the output of the visibility rule: the video surface is shown (without
// activating it) only while the player has a picture and the host does not want it hidden.
// It is called on the UI thread (setVideoHidden) and on the worker thread; the host marshals
// it to its UI thread when it must. Empty: nothing to show or hide.
struct VideoOutput {
  void* window = nullptr;
  FrameBuffer* frames = nullptr;
  std::function<void(bool visible)> setVisible;
};

// The loopback video relay as the player sees it (see app/relay_hooks.h to build these from
// a VideoRelay). Both are called on the worker thread. Empty hooks: addresses are played as
// they are and no relay status is ever reported.
struct RelayHooks {
  // A provider address -> the loopback address libVLC should read (or the address unchanged).
  std::function<std::string(const std::string& address)> wrapUrl;
  // The provider outcome for a loopback address: >= 400 its HTTP status, -2 an empty answer,
  // another negative value unreachable, otherwise nothing to report.
  std::function<int(const std::string& mrl)> relayStatus;
};

struct PlayerSetup {
  EventPoster poster;              // page events, from the worker thread
  std::string userAgent;           // the shell user agent (HTTP requests of libVLC)
  std::string version;             // the shell version (libVLC's application id)
  VideoOutput video;
  RelayHooks relay;
  const Clock* clock = nullptr;    // null: the system clock; tests move time forward
  // The shell's data folder: the page's subtitle files go there when the user's temporary
  // folders cannot be used (see subtitleFolder).
  std::filesystem::path dataDir;
  // Library names to load; empty: libvlc.so.5 / libvlccore.so.9 (libvlc.dll / libvlccore.dll
  // on Windows).
  std::string vlcLibrary;
  std::string vlcCoreLibrary;
};

class Player {
 public:
  Player();
  ~Player();  // shuts down when still running
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Loads libVLC, creates the instance and the media player, starts the worker. False when
  // libVLC is missing or refuses to start (logged); the player then runs no task.
  bool start(PlayerSetup setup);
  // Blocks: the worker runs every task still queued, then libVLC is released. Safe to call
  // when start() was never called or failed, and more than once. A call made while another
  // thread is in shutdown() returns at once (the host shuts the player down on a thread of its
  // own when it closes, and may give up waiting for a libVLC that does not stop).
  void shutdown();
  // True between a successful start() and shutdown().
  bool running() const;

  // Playback controls. startMs / ms in milliseconds; rate is a factor (1 = normal speed).
  // kind "live" marks a live channel (no duration unless libVLC can seek in it).
  void load(const std::string& url, const std::string& kind, std::int64_t startMs);
  void play();
  void pause();
  void stop();
  void seek(std::int64_t ms);
  void setRate(float rate);
  // Crop the picture to the proportions w:h (both >= 1) when on; otherwise the whole picture.
  void setFill(bool on, std::int32_t w, std::int32_t h);
  void setVolume(float level);                  // 1.0 = 100 %
  void setBufferLevel(const std::string& level);  // NONE, SMALL, MEDIUM, LARGE, HUGE (next load)
  void setSubtitleScale(float scale);           // 1.0 = the default subtitle size

  // Track selection by the "index" of the last "tracks" event; selectText(-1) = no subtitles.
  void selectAudio(std::int32_t index);
  void selectText(std::int32_t index);
  // Shows a WebVTT text as an added subtitle track; an empty text turns it off again. label and
  // lang are accepted for the page's sake and not used.
  void setSubtitle(const std::string& vtt, const std::string& label, const std::string& lang);
  // Answers with one "stats" event.
  void stats();

  // UI thread, at once (not queued): the window wants the video hidden (true) or allows it
  // again (false).
  void setVideoHidden(bool hidden);

 private:
  std::unique_ptr<PlayerImpl> impl_;
  std::atomic<bool> stopping_{false};  // a shutdown() is under way
};

}  // namespace ixo
