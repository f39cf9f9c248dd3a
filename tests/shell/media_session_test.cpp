/*
 * Exercises MediaSession, which keeps what the desktop's media controls show, and the functions
 * that turn key codes into requests. Load, stop, seek and player events go in; the session updates
 * its state and tells the observer which parts changed as a set of flags. Desktop requests go
 * through decide, which returns the actions to carry out, or none when a request does not apply.
 * Player events give seconds, seek actions use milliseconds, and the session's position and length
 * are in microseconds, so many expected numbers are conversions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/media_keys.h"
#include "shell/media_session.h"

namespace ixo {
namespace {

using K = MediaActionKind;

const std::string kPlaying = R"({"ev":"state","payload":{"buffering":false,"paused":false}})";
const std::string kPaused = R"({"ev":"state","payload":{"buffering":false,"paused":true}})";
// The numbers are passed as text so that a test sets the exact digits the session has to parse.
std::string progress(const char* position, const char* duration) {
  return std::string(R"({"ev":"progress","payload":{"position":)") + position + R"(,"duration":)" + duration + "}}";
}

MediaAction act(K kind, std::int64_t ms = 0) { return {kind, ms, {}}; }
MediaAction page(const char* action) { return {K::PageEvent, 0, action}; }
MediaRequest req(MediaCommand command, std::int64_t us = 0, std::string track = {}) {
  return {command, us, std::move(track)};
}

class MediaSessionTest : public testing::Test {
 protected:
  MediaSessionTest() {
    // The observer holds this, which is valid because the session is a member and does not outlive
    // the fixture.
    session_.setObserver([this](MediaChanges c) { changes_.push_back(c); });
  }
  // Hands over the recorded changes and leaves the list empty, so each check sees only what was
  // signalled since the last one. One vector element is one observer call, and its flags are what
  // changed together.
  std::vector<MediaChanges> take() { return std::exchange(changes_, {}); }

  MediaSession session_;
  std::vector<MediaChanges> changes_;
};

TEST_F(MediaSessionTest, AFilmLoadsPlaysPausesAndEnds) {
  session_.onNowPlaying({"Big Buck Bunny", "Films", "http://h/poster.jpg", true, false});
  EXPECT_EQ(take(), (std::vector<MediaChanges>{kMediaMetadata | kMediaCapabilities}));  // next appeared
  session_.onLoad("movie");
  EXPECT_EQ(take(), (std::vector<MediaChanges>{kMediaMetadata | kMediaStatus | kMediaCapabilities}));
  EXPECT_EQ(session_.status(), PlaybackStatus::Playing);
  EXPECT_EQ(session_.trackId(), "/org/ixotv/track/1");
  EXPECT_EQ(session_.nowPlaying().title, "Big Buck Bunny");  // the page may tell before the load
  EXPECT_FALSE(session_.canSeek());                          // no length known yet

  // The first progress event brings the length: 596.458 s is 596,458,000 microseconds. That
  // changes the metadata, and with a length the film can be sought in, which changes the
  // capabilities.
  session_.onPlayerEvent(progress("1.500", "596.458"));
  EXPECT_EQ(take(), (std::vector<MediaChanges>{kMediaMetadata | kMediaCapabilities}));
  EXPECT_EQ(session_.lengthUs(), 596'458'000);
  EXPECT_EQ(session_.positionUs(), 1'500'000);
  EXPECT_TRUE(session_.canSeek());
  session_.onPlayerEvent(progress("2.000", "596.458"));
  EXPECT_EQ(take(), std::vector<MediaChanges>{});  // the position alone is read, never signalled
  EXPECT_EQ(session_.positionUs(), 2'000'000);

  session_.onPlayerEvent(kPaused);
  EXPECT_EQ(session_.status(), PlaybackStatus::Paused);
  // A repeated state is not signalled: the three events here give two status changes.
  session_.onPlayerEvent(kPaused);
  session_.onPlayerEvent(kPlaying);
  EXPECT_EQ(take(), (std::vector<MediaChanges>{kMediaStatus, kMediaStatus}));

  session_.onPlayerEvent(R"({"ev":"ended","payload":{}})");
  EXPECT_EQ(session_.status(), PlaybackStatus::Stopped);
  // Ending moves the position to the full length, although the last progress event said 2 s.
  EXPECT_EQ(session_.positionUs(), session_.lengthUs());
  EXPECT_TRUE(session_.canPlay());  // play starts an ended stream again
}

// The kind given to onLoad decides this: the 3600 s in the event are ignored for "live", so both
// seek requests come back empty.
TEST_F(MediaSessionTest, ALiveChannelHasNoLengthAndCannotSeek) {
  session_.onLoad("live");
  session_.onPlayerEvent(progress("12.000", "3600.000"));  // a live stream the player could seek in
  EXPECT_EQ(session_.lengthUs(), 0);
  EXPECT_FALSE(session_.canSeek());
  EXPECT_TRUE(session_.decide(req(MediaCommand::SeekBy, 5'000'000)).empty());
  EXPECT_TRUE(session_.decide(req(MediaCommand::SetPosition, 1'000'000, session_.trackId())).empty());
}

TEST_F(MediaSessionTest, StopAndErrorsStopTheSessionAndStaleEventsAreIgnored) {
  session_.onLoad("movie");
  session_.onNowPlaying({"A", "", "", true, true});
  session_.onPlayerEvent(R"({"ev":"error","payload":{"code":2,"message":"x"}})");
  EXPECT_EQ(session_.status(), PlaybackStatus::Stopped);
  // An error stops playback but keeps the track, unlike onStop, which drops the track and the
  // page's information.
  EXPECT_TRUE(session_.hasTrack());  // play may try again
  take();
  session_.onStop();
  // No status flag here: the error had already set the status to Stopped.
  EXPECT_EQ(take(), (std::vector<MediaChanges>{kMediaMetadata | kMediaCapabilities}));
  EXPECT_EQ(session_.trackId(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  EXPECT_EQ(session_.nowPlaying(), NowPlaying{});
  EXPECT_FALSE(session_.canPlay() || session_.canGoNext() || session_.canGoPrevious());
  // Late events of the stopped stream, and a second stop, change nothing.
  session_.onPlayerEvent(kPlaying);
  session_.onPlayerEvent(progress("3.000", "10.000"));
  session_.onStop();
  EXPECT_EQ(take(), std::vector<MediaChanges>{});
  EXPECT_EQ(session_.status(), PlaybackStatus::Stopped);
  // Each load is a new track.
  session_.onLoad("movie");
  EXPECT_EQ(session_.trackId(), "/org/ixotv/track/2");
}

// A seek moves the position at once, without waiting for a progress event, and signals it. The
// target is held within the film: 42,250 ms is taken as it is, -5,000 ms becomes 0 and 250,000 ms
// becomes the 100 s length.
TEST_F(MediaSessionTest, ASeekJumpsToThePositionAskedFor) {
  session_.onLoad("movie");
  session_.onSeekRequested(5'000);  // no length yet: the player cannot seek either
  EXPECT_EQ(take(), std::vector<MediaChanges>{kMediaMetadata | kMediaStatus | kMediaCapabilities});
  session_.onPlayerEvent(progress("1.000", "100.000"));
  take();
  for (auto [ms, us] : {std::pair<std::int64_t, std::int64_t>{42'250, 42'250'000}, {-5'000, 0}, {250'000, 100'000'000}}) {
    session_.onSeekRequested(ms);
    EXPECT_EQ(take(), std::vector<MediaChanges>{kMediaSeeked}) << ms;
    EXPECT_EQ(session_.positionUs(), us) << ms;
  }
  // Normal progress after a seek is not a jump, so nothing is signalled.
  session_.onPlayerEvent(progress("42.750", "100.000"));
  EXPECT_EQ(take(), std::vector<MediaChanges>{});
  EXPECT_EQ(session_.positionUs(), 42'750'000);
  // A position no film has (past the microseconds a 64-bit number holds) is not taken.
  session_.onPlayerEvent(progress("99999999999999999.000", "100.000"));
  EXPECT_EQ(session_.positionUs(), 42'750'000);
}

TEST_F(MediaSessionTest, DesktopRequestsBecomeActionsWhenTheyApply) {
  struct Case {
    MediaRequest request;
    MediaActions actions;
  };
  // Nothing loaded: nothing to do.
  for (MediaCommand c : {MediaCommand::Play, MediaCommand::Pause, MediaCommand::PlayPause, MediaCommand::Stop,
                         MediaCommand::Next, MediaCommand::Previous, MediaCommand::SeekBy}) {
    EXPECT_TRUE(session_.decide(req(c, 1)).empty()) << static_cast<int>(c);
  }

  session_.onLoad("movie");
  session_.onNowPlaying({"A", "", "", true, false});
  session_.onPlayerEvent(progress("30.000", "100.000"));
  // SetPosition must name the current track, so a request meant for an earlier one is ignored, as
  // the last case shows with track 99.
  const std::string track = session_.trackId();
  // Playback is at 30 s of 100 s. SeekBy adds to that: +10 s gives 40,000 ms, -45 s stops at 0 and
  // +80 s passes the end. The INT64 extremes must give the same results as other large steps,
  // although a plain addition of 30 s to INT64_MAX would overflow. SetPosition is not clamped:
  // exactly 100 s is accepted, one microsecond more or less than zero does nothing.
  const std::vector<Case> playing = {
      {req(MediaCommand::Play), {}},
      {req(MediaCommand::Pause), {act(K::PlayerPause)}},
      {req(MediaCommand::PlayPause), {act(K::PlayerPause)}},
      {req(MediaCommand::Stop), {act(K::PlayerStop), page("stop")}},
      {req(MediaCommand::Next), {page("next")}},
      {req(MediaCommand::Previous), {}},  // the page said there is none
      {req(MediaCommand::SeekBy, 10'000'000), {act(K::PlayerSeek, 40'000)}},
      {req(MediaCommand::SeekBy, -45'000'000), {act(K::PlayerSeek, 0)}},
      {req(MediaCommand::SeekBy, 80'000'000), {page("next")}},  // past the end: like Next
      {req(MediaCommand::SeekBy, INT64_MAX), {page("next")}},
      {req(MediaCommand::SeekBy, INT64_MIN), {act(K::PlayerSeek, 0)}},
      {req(MediaCommand::SetPosition, 5'500'000, track), {act(K::PlayerSeek, 5'500)}},
      {req(MediaCommand::SetPosition, 100'000'000, track), {act(K::PlayerSeek, 100'000)}},
      {req(MediaCommand::SetPosition, 100'000'001, track), {}},
      {req(MediaCommand::SetPosition, -1, track), {}},
      {req(MediaCommand::SetPosition, 5'000'000, "/org/ixotv/track/99"), {}},
  };
  for (const Case& c : playing) {
    EXPECT_EQ(session_.decide(c.request), c.actions) << static_cast<int>(c.request.command) << " " << c.request.us;
  }

  session_.onPlayerEvent(kPaused);
  EXPECT_EQ(session_.decide(req(MediaCommand::Play)), MediaActions{act(K::PlayerPlay)});
  EXPECT_EQ(session_.decide(req(MediaCommand::PlayPause)), MediaActions{act(K::PlayerPlay)});
  EXPECT_TRUE(session_.decide(req(MediaCommand::Pause)).empty());
  // With next withdrawn by the page, the same step past the end has nothing to turn into.
  session_.onNowPlaying({"A", "", "", false, false});
  EXPECT_TRUE(session_.decide(req(MediaCommand::SeekBy, 80'000'000)).empty());  // past the end, no next
}

TEST(MediaEvent, CarriesTheActionInTheEnvelope) {
  EXPECT_EQ(mediaEventJson("next"), R"({"ev":"media","payload":{"action":"next"}})");
}

// An empty command means that the code must map to no request; us matters only for the seek keys
// and is 0 when left out.
struct KeyCase {
  unsigned code;
  std::optional<MediaCommand> command;
  std::int64_t us = 0;
};

// Takes the mapping as a function pointer so that the three code tables share one loop.
void expectRequests(std::optional<MediaRequest> (*map)(unsigned), const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    const auto r = map(c.code);
    // Both sides must agree on having a value before c.command is read below. A mismatch leaves
    // this helper only, so the caller still checks its next table.
    ASSERT_EQ(r.has_value(), c.command.has_value()) << std::hex << c.code;
    if (r) {
      EXPECT_EQ(r->command, *c.command) << std::hex << c.code;
      EXPECT_EQ(r->us, c.us) << std::hex << c.code;
    }
  }
}

// The three sources number their keys differently but lead to the same commands. Seek keys step 10
// s, written in microseconds, and codes such as volume or F11 must stay unmapped so that they are
// not taken as media requests.
TEST(MediaKeys, AppCommandsVirtualKeysAndKeysymsMapToRequests) {
  expectRequests(mediaRequestForAppCommand,
                 {{11, MediaCommand::Next}, {12, MediaCommand::Previous}, {13, MediaCommand::Stop},
                  {14, MediaCommand::PlayPause}, {46, MediaCommand::Play}, {47, MediaCommand::Pause},
                  {49, MediaCommand::SeekBy, 10'000'000}, {50, MediaCommand::SeekBy, -10'000'000},
                  {8, std::nullopt} /* volume mute: the system's */, {0, std::nullopt}, {1, std::nullopt}});
  expectRequests(mediaRequestForVirtualKey,
                 {{0xB0, MediaCommand::Next}, {0xB1, MediaCommand::Previous}, {0xB2, MediaCommand::Stop},
                  {0xB3, MediaCommand::PlayPause}, {0xAF, std::nullopt} /* volume up */,
                  {0x7A, std::nullopt} /* F11 */});
  expectRequests(mediaRequestForKeysym,
                 {{0x1008FF14, MediaCommand::PlayPause}, {0x1008FF31, MediaCommand::Pause},
                  {0x1008FF15, MediaCommand::Stop}, {0x1008FF16, MediaCommand::Previous},
                  {0x1008FF17, MediaCommand::Next}, {0x1008FF97, MediaCommand::SeekBy, 10'000'000},
                  {0x1008FF3E, MediaCommand::SeekBy, -10'000'000},
                  {0x1008FF13, std::nullopt} /* XF86AudioRaiseVolume */, {0xFFC8, std::nullopt} /* F11 */});
}

}  // namespace
}  // namespace ixo
