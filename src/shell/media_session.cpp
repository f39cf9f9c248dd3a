#include "shell/media_session.h"

#include <optional>

#include "common/text.h"

namespace ixo {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The seconds after `"name":` in a player event (written as digits, ".", digits), in
// microseconds. Read by hand: the events are ours and the process locale must not matter.
std::optional<std::int64_t> secondsField(std::string_view json, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":";
  std::size_t i = json.find(key);
  if (i == std::string_view::npos) return std::nullopt;
  i += key.size();
  const bool negative = i < json.size() && json[i] == '-';
  if (negative) ++i;
  std::int64_t whole = 0;
  bool digits = false;
  for (; i < json.size() && json[i] >= '0' && json[i] <= '9'; ++i, digits = true) {
    if (whole > 1'000'000'000) return std::nullopt;  // beyond any media length (and int64 microseconds)
    whole = whole * 10 + (json[i] - '0');
  }
  std::int64_t fraction = 0;  // microseconds
  if (i < json.size() && json[i] == '.') {
    std::int64_t scale = 100000;
    for (++i; i < json.size() && json[i] >= '0' && json[i] <= '9'; ++i, digits = true) {
      fraction += (json[i] - '0') * scale;
      scale /= 10;
    }
  }
  if (!digits) return std::nullopt;
  const std::int64_t us = whole * 1'000'000 + fraction;
  return negative ? -us : us;
}

MediaAction act(MediaActionKind kind, std::int64_t ms = 0) { return {kind, ms, {}}; }
MediaAction pageEvent(std::string_view action) { return {MediaActionKind::PageEvent, 0, std::string(action)}; }

}  // namespace

std::string mediaEventJson(std::string_view action) {
  return "{\"ev\":\"media\",\"payload\":{\"action\":\"" + std::string(action) + "\"}}";
}

std::string MediaSession::trackId() const {
  if (!hasTrack_) return "/org/mpris/MediaPlayer2/TrackList/NoTrack";
  return "/org/ixotv/track/" + std::to_string(trackNumber_);
}

void MediaSession::setStatus(PlaybackStatus status, MediaChanges& changes) {
  if (status_ == status) return;
  status_ = status;
  changes |= kMediaStatus;
}

MediaChanges MediaSession::capabilityChanges(bool seek, bool next, bool previous, bool play) const {
  return seek != canSeek() || next != canGoNext() || previous != canGoPrevious() || play != canPlay()
             ? MediaChanges{kMediaCapabilities}
             : MediaChanges{0};
}

void MediaSession::onLoad(std::string_view kind) {
  const bool seek = canSeek(), next = canGoNext(), previous = canGoPrevious(), play = canPlay();
  MediaChanges changes = kMediaMetadata;
  hasTrack_ = true;
  ++trackNumber_;
  live_ = kind == "live";
  lengthUs_ = 0;
  positionUs_ = 0;
  setStatus(PlaybackStatus::Playing, changes);  // the player starts at once
  notify(changes | capabilityChanges(seek, next, previous, play));
}

void MediaSession::onStop() {
  if (!hasTrack_ && info_ == NowPlaying{}) return;
  const bool seek = canSeek(), next = canGoNext(), previous = canGoPrevious(), play = canPlay();
  MediaChanges changes = kMediaMetadata;
  hasTrack_ = false;
  info_ = {};
  lengthUs_ = 0;
  positionUs_ = 0;
  setStatus(PlaybackStatus::Stopped, changes);
  notify(changes | capabilityChanges(seek, next, previous, play));
}

void MediaSession::onSeekRequested(std::int64_t ms) {
  if (!canSeek()) return;  // the player ignores it too
  // Announced with the position asked for: the player's own report may still hold the old one.
  positionUs_ = ms <= 0 ? 0 : ms > lengthUs_ / 1000 ? lengthUs_ : ms * 1000;
  notify(kMediaSeeked);
}

void MediaSession::onNowPlaying(NowPlaying info) {
  // The page's text goes no further than this as it came: every desktop shows the clean form.
  info.title = desktopText(info.title);
  info.subtitle = desktopText(info.subtitle);
  // An address cut short would name something else: a longer one gives no artwork.
  info.artAddress = info.artAddress.size() <= kDesktopTextMaxChars ? desktopText(info.artAddress) : std::string();
  if (info == info_) return;
  const bool seek = canSeek(), next = canGoNext(), previous = canGoPrevious(), play = canPlay();
  info_ = std::move(info);
  notify(kMediaMetadata | capabilityChanges(seek, next, previous, play));
}

void MediaSession::onPlayerEvent(std::string_view json) {
  if (!hasTrack_) return;  // events of a stopped stream, or before any load
  MediaChanges changes = 0;
  if (contains(json, "\"ev\":\"state\"")) {
    setStatus(contains(json, "\"paused\":true") ? PlaybackStatus::Paused : PlaybackStatus::Playing, changes);
  } else if (contains(json, "\"ev\":\"progress\"")) {
    const bool seek = canSeek();
    if (auto position = secondsField(json, "position")) positionUs_ = *position < 0 ? 0 : *position;
    const std::int64_t duration = secondsField(json, "duration").value_or(0);
    if (!live_ && duration > 0 && duration != lengthUs_) {
      lengthUs_ = duration;
      changes |= kMediaMetadata;
    }
    if (seek != canSeek()) changes |= kMediaCapabilities;
  } else if (contains(json, "\"ev\":\"ended\"")) {
    if (lengthUs_ > 0) positionUs_ = lengthUs_;
    setStatus(PlaybackStatus::Stopped, changes);
  } else if (contains(json, "\"ev\":\"error\"")) {
    setStatus(PlaybackStatus::Stopped, changes);
  }
  notify(changes);
}

MediaActions MediaSession::decide(const MediaRequest& request) const {
  switch (request.command) {
    case MediaCommand::Play:
      if (hasTrack_ && status_ != PlaybackStatus::Playing) return {act(MediaActionKind::PlayerPlay)};
      return {};
    case MediaCommand::Pause:
      if (hasTrack_ && status_ == PlaybackStatus::Playing) return {act(MediaActionKind::PlayerPause)};
      return {};
    case MediaCommand::PlayPause:
      if (!hasTrack_) return {};
      return {act(status_ == PlaybackStatus::Playing ? MediaActionKind::PlayerPause : MediaActionKind::PlayerPlay)};
    case MediaCommand::Stop:
      // The page owns its screens: it hears of the stop, which sends no player event.
      if (!hasTrack_) return {};
      return {act(MediaActionKind::PlayerStop), pageEvent("stop")};
    case MediaCommand::Next:
      if (canGoNext()) return {pageEvent("next")};
      return {};
    case MediaCommand::Previous:
      if (canGoPrevious()) return {pageEvent("previous")};
      return {};
    case MediaCommand::SeekBy: {
      if (!canSeek()) return {};
      // Past the end (compared without adding, so that no offset can overflow): like Next.
      if (request.us > lengthUs_ - positionUs_) {
        return canGoNext() ? MediaActions{pageEvent("next")} : MediaActions{};
      }
      const std::int64_t target = positionUs_ + request.us;
      return {act(MediaActionKind::PlayerSeek, target < 0 ? 0 : target / 1000)};
    }
    case MediaCommand::SetPosition:
      // Meant for another track, or outside this one: ignored.
      if (!canSeek() || request.trackId != trackId() || request.us < 0 || request.us > lengthUs_) return {};
      return {act(MediaActionKind::PlayerSeek, request.us / 1000)};
  }
  return {};
}

}  // namespace ixo
