// What plays, as the desktop's media controls see it (MPRIS on Linux, media keys on Windows),
// shared by both hosts.
//
// The session follows the page's commands (load, stop, seek, nowPlaying) and the player's
// events on their way to the page; it tells its observer which group of properties changed.
// A command from the desktop is turned into MediaActions, which the host carries out through
// the same bridge operations the page uses, so the page sees the usual player events.
// UI thread only; it never calls an OS or the player.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ixo {

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the page says is playing ("nowPlaying" command). The session keeps each text in the form
// desktopText (common/text.h) gives it: valid UTF-8, no control character, at most 1,000
// characters (an artwork address longer than that is dropped rather than cut).
struct NowPlaying {
  std::string title;        // the channel or film
  std::string subtitle;     // a second line: the group, the series...
  std::string artAddress;   // the logo or poster, as the page knows it
  bool hasNext = false;     // the page can go to a next / previous item
  bool hasPrevious = false;
  friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

// A request of the desktop's media controls.
enum class MediaCommand { Play, Pause, PlayPause, Stop, Next, Previous, SeekBy, SetPosition };
struct MediaRequest {
  MediaCommand command = MediaCommand::PlayPause;
  std::int64_t us = 0;   // SeekBy: the offset; SetPosition: the position (microseconds)
  std::string trackId;   // SetPosition: the track it is meant for
};

enum class MediaActionKind {
  PlayerPlay,
  PlayerPause,
  PlayerStop,  // like the page's "stop": the video leaves the window, the player stops
  PlayerSeek,  // to ms
  PageEvent,   // the "media" event with action as its payload's action
};
struct MediaAction {
  MediaActionKind kind;
  std::int64_t ms = 0;
  std::string action;  // "next", "previous", "stop"
  friend bool operator==(const MediaAction&, const MediaAction&) = default;
};
using MediaActions = std::vector<MediaAction>;

// The page event the desktop's next / previous / stop becomes: {"ev":"media","payload":{"action":"next"}}.
std::string mediaEventJson(std::string_view action);

// Groups of properties an input changed, for the observer.
enum MediaChange : unsigned {
  kMediaStatus = 1U << 0,        // PlaybackStatus
  kMediaMetadata = 1U << 1,      // track id, title, second line, art, length
  kMediaCapabilities = 1U << 2,  // can play / pause / seek / go next / go previous
  kMediaSeeked = 1U << 3,        // the position jumped (to positionUs())
};
using MediaChanges = unsigned;

class MediaSession {
 public:
  using Observer = std::function<void(MediaChanges)>;
  void setObserver(Observer observer) { observer_ = std::move(observer); }

  // Inputs.
  void onLoad(std::string_view kind);  // "live" has no length and cannot seek
  void onStop();
  // A seek to ms: the position jumps there at once (kMediaSeeked) when the track can seek.
  void onSeekRequested(std::int64_t ms);
  void onNowPlaying(NowPlaying info);
  void onPlayerEvent(std::string_view eventJson);  // the envelope, as posted to the page

  // What a desktop request does now (nothing when it does not apply).
  MediaActions decide(const MediaRequest& request) const;

  PlaybackStatus status() const { return status_; }
  bool hasTrack() const { return hasTrack_; }
  // "/org/ixotv/track/<n>", one per load; the no-track path when nothing is loaded.
  std::string trackId() const;
  const NowPlaying& nowPlaying() const { return info_; }
  bool live() const { return live_; }
  std::int64_t lengthUs() const { return lengthUs_; }  // 0: unknown or live
  std::int64_t positionUs() const { return positionUs_; }
  bool canPlay() const { return hasTrack_; }
  bool canPause() const { return hasTrack_; }
  bool canSeek() const { return hasTrack_ && !live_ && lengthUs_ > 0; }
  bool canGoNext() const { return info_.hasNext; }
  bool canGoPrevious() const { return info_.hasPrevious; }

 private:
  void notify(MediaChanges changes) const {
    if (changes != 0 && observer_) observer_(changes);
  }
  void setStatus(PlaybackStatus status, MediaChanges& changes);
  MediaChanges capabilityChanges(bool seek, bool next, bool previous, bool play) const;

  Observer observer_;
  PlaybackStatus status_ = PlaybackStatus::Stopped;
  bool hasTrack_ = false;
  bool live_ = false;
  std::uint64_t trackNumber_ = 0;
  NowPlaying info_;
  std::int64_t lengthUs_ = 0;
  std::int64_t positionUs_ = 0;
};

}  // namespace ixo
