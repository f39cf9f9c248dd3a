/*
 * Sends page messages through dispatchBridgeMessage to a recording target and compares the calls
 * it notes, as text and in order, with the expected ones. A message is a method name and its
 * arguments separated by bars; it is split first and each field is percent-decoded afterwards. Two
 * tables cover the commands and the reading of arguments. The other tests cover the reasons for
 * ignoring a message (foreign origin, unknown method, player not ready) and what reaches the log.
 */
#include "web/bridge.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "recording_target.h"
#include "support/log_capture.h"

namespace ixo {
namespace {

// The closing slash matters: sources are matched by prefix, and without it a host that merely
// begins with this name, such as app.ixotv.invalid.evil.example, would match too.
constexpr std::string_view kPrefix = "https://app.ixotv.invalid/";
constexpr std::string_view kSource = "https://app.ixotv.invalid/index.html";

using Calls = std::vector<std::string>;

// One raw message and the calls it must produce, in order.
struct Case {
  std::string text;
  Calls calls;
};

// gtest finds this overload through the namespace of Case and prints the message when a case
// fails, instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

// Each call uses a new target, so the result holds the calls of this one message only. By default
// the player is ready and the source is the application's page; outcome is filled only when a
// pointer is given.
Calls dispatch(std::string_view text, bool ready = true, std::string_view source = kSource,
               BridgeOutcome* outcome = nullptr) {
  test::RecordingTarget target;
  target.ready = ready;
  const BridgeOutcome result = dispatchBridgeMessage({source, text}, kPrefix, target);
  if (outcome) *outcome = result;
  return target.calls;
}

// Every command with the arguments the page sends, and the call it becomes.
class EveryCommand : public testing::TestWithParam<Case> {};

// The outcome is checked along with the calls, so a command must also be reported as carried out.
TEST_P(EveryCommand, BecomesItsCall) {
  BridgeOutcome outcome{};
  EXPECT_EQ(dispatch(GetParam().text, true, kSource, &outcome), GetParam().calls);
  EXPECT_EQ(outcome, BridgeOutcome::Dispatched);
}

// load and stop each make two calls, and their order is part of the expectation: setVideoActive
// comes before the player call. The identifier 17000000000001 does not fit in 32 bits and must
// arrive whole. "play" without a bar works like "play|", and %7C in a title arrives as a bar
// without splitting the field.
INSTANTIATE_TEST_SUITE_P(
    Bridge, EveryCommand,
    testing::Values(
        Case{"dlList|", {"downloadsPostList()"}},
        Case{"dlStart|17000000000001|http%3A%2F%2Fh%2Fv.mp4|Le%20film|v.mp4",
             {"downloadsStart(17000000000001,http://h/v.mp4,Le film,v.mp4)"}},
        Case{"dlRemove|12", {"downloadsRemove(12)"}},
        Case{"movieHash|file%3A%2F%2F%2Fx.mkv|42", {"movieHashRequest(file:///x.mkv,42)"}},
        Case{"updInstall|https%3A%2F%2Fu%2Fa.zip|abcd", {"updateInstall(https://u/a.zip,abcd)"}},
        Case{"load|http%3A%2F%2Fh%2Fs.ts|live|1501",
             {"setVideoActive(true)", "playerLoad(http://h/s.ts,live,1501)"}},
        Case{"play|", {"playerPlay()"}},
        Case{"play", {"playerPlay()"}},
        Case{"pause|", {"playerPause()"}},
        Case{"stop|", {"setVideoActive(false)", "playerStop()"}},
        Case{"seek|90000", {"playerSeek(90000)"}},
        Case{"setRate|1.5", {"playerSetRate(1.5)"}},
        Case{"setFill|1|16|9", {"playerSetFill(true,16,9)"}},
        Case{"setFill|0|4|3", {"playerSetFill(false,4,3)"}},
        Case{"selectAudio|2", {"playerSelectAudio(2)"}},
        Case{"selectText|-1", {"playerSelectText(-1)"}},
        Case{"setSubtitle|WEBVTT%0A%0A|Fran%C3%A7ais|fr", {"playerSetSubtitle(WEBVTT\n\n,Français,fr)"}},
        Case{"setSubtitleScale|1.25", {"playerSetSubtitleScale(1.25)"}},
        Case{"setBufferLevel|high", {"playerSetBufferLevel(high)"}},
        Case{"stats|", {"playerStats()"}},
        Case{"nowPlaying|Arte%20%7C%20HD|Documentaires|%2Flogos%2Farte.png|1|0",
             {"playerNowPlaying(Arte | HD,Documentaires,/logos/arte.png,true,false)"}},
        Case{"setVideoRect|0.5|0.25|0.5|0.5", {"applyVideoRect(0.5,0.25,0.5,0.5)"}},
        Case{"geom|", {"sendGeom()"}},
        Case{"fullscreen|", {"toggleFullscreenByUser()"}},
        Case{"exit|", {"requestClose()"}}));

// Fields, decoding and the number rules: missing and extra arguments, leading numbers.
class Arguments : public testing::TestWithParam<Case> {};

TEST_P(Arguments, AreReadByTheRules) { EXPECT_EQ(dispatch(GetParam().text), GetParam().calls); }

// A number is read as far as it makes sense: blanks are skipped, a sign is taken, the rest is
// ignored, and text without digits gives 0. So "2.5e1x" is 25 and "1e" is 1, while "0x10", "inf"
// and "nan" give 0. 1e300 would fit a double, yet the rate becomes inf. Flags are true for any
// nonzero number shown, -1 and 2 included. Missing arguments become empty, 0 or false; extra ones
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    Bridge, Arguments,
    testing::Values(
        Case{"seek|12abc", {"playerSeek(12)"}}, Case{"seek|1.9", {"playerSeek(1)"}},
        Case{"seek|%20%20-7", {"playerSeek(-7)"}}, Case{"seek|+8", {"playerSeek(8)"}},
        Case{"seek|abc", {"playerSeek(0)"}}, Case{"seek|", {"playerSeek(0)"}},
        Case{"seek", {"playerSeek(0)"}}, Case{"seek|5|6|7", {"playerSeek(5)"}},
        Case{"setRate|1,5", {"playerSetRate(1)"}}, Case{"setRate|2.5e1x", {"playerSetRate(25)"}},
        Case{"setRate|.5", {"playerSetRate(0.5)"}}, Case{"setRate|-3.", {"playerSetRate(-3)"}},
        Case{"setRate|1e", {"playerSetRate(1)"}}, Case{"setRate|0x10", {"playerSetRate(0)"}},
        Case{"setRate|inf", {"playerSetRate(0)"}}, Case{"setRate|nan", {"playerSetRate(0)"}},
        Case{"setRate|1e300", {"playerSetRate(inf)"}}, Case{"setRate|-1e999", {"playerSetRate(-inf)"}},
        Case{"setRate|1e-999", {"playerSetRate(0)"}},
        Case{"setFill|2|4294967312|9", {"playerSetFill(true,16,9)"}},  // 2^32 + 16 taken as 32-bit
        Case{"selectAudio|x", {"playerSelectAudio(0)"}},
        // Three arguments: h reads 0, which the window logic rejects (whole client area).
        Case{"setVideoRect|0.1|0.1|0.5", {"applyVideoRect(0.1,0.1,0.5,0)"}},
        Case{"setVideoRect|0,5|0|0|0", {"applyVideoRect(0,0,0,0)"}},
        // %41, %zz, a plus sign and %7C: A, %zz unchanged, +, and a bar that does not split.
        Case{"setBufferLevel|%41%zz+%7C", {"playerSetBufferLevel(A%zz+|)"}},
        Case{"setSubtitle|a||c", {"playerSetSubtitle(a,,c)"}},
        Case{"setSubtitle|%", {"playerSetSubtitle(%,,)"}},
        Case{"dlStart|5", {"downloadsStart(5,,,)"}},
        Case{"nowPlaying|t", {"playerNowPlaying(t,,,false,false)"}},
        Case{"nowPlaying|||x|-1|2", {"playerNowPlaying(,,x,true,true)"}},
        Case{"movieHash|u|99999999999", {"movieHashRequest(u,99999999999)"}},
        // The method name is decoded like the arguments.
        Case{"%70lay|", {"playerPlay()"}}));

TEST(Bridge, IgnoresUnknownMethodsAndOtherCase) {
  // Names must match exactly: no prefix, no trailing blank, no other case. "%7Cplay|" is split
  // before decoding, so its name is "|play" and not an empty field followed by play.
  for (std::string_view text : {"Load|u|live|0", "PLAY|", "pla|", "play |", "playx|", "", "|", "%7Cplay|"}) {
    BridgeOutcome outcome{};
    EXPECT_TRUE(dispatch(text, true, kSource, &outcome).empty()) << text;
    EXPECT_EQ(outcome, BridgeOutcome::UnknownMethod) << text;
  }
}

// An empty call list alone would not tell why a message was ignored, so the outcome is checked
// too. The empty prefix at the end needs its own refusal, since every string starts with the empty
// string.
TEST(Bridge, AcceptsOnlyTheApplicationOrigin) {
  // Near misses of the prefix: no closing slash, a longer host, another scheme, capitals, and a
  // user name before the host. The comparison is on the exact text, so even the spelling in
  // capitals, the same origin to a browser, is refused.
  for (std::string_view source :
       {"", "https://app.ixotv.invalid", "https://app.ixotv.invalid.evil.example/", "https://evil.example/",
        "http://app.ixotv.invalid/index.html", "HTTPS://APP.IXOTV.INVALID/index.html",
        "https://user@app.ixotv.invalid/", "ixo://app.ixotv.invalid/"}) {
    BridgeOutcome outcome{};
    EXPECT_TRUE(dispatch("exit|", true, source, &outcome).empty()) << source;
    EXPECT_EQ(outcome, BridgeOutcome::ForeignOrigin) << source;
  }
  // The bare prefix, with nothing after the slash, is still the application's origin.
  EXPECT_EQ(dispatch("exit|", true, kPrefix), Calls{"requestClose()"});

  // The Linux host gives its own scheme as the prefix.
  test::RecordingTarget target;
  // Both messages go to one target. With the ixo prefix the https page becomes foreign, so only
  // the first call may appear in the list.
  dispatchBridgeMessage({"ixo://app.ixotv.invalid/index.html", "play|"}, "ixo://app.ixotv.invalid/", target);
  dispatchBridgeMessage({"https://app.ixotv.invalid/index.html", "pause|"}, "ixo://app.ixotv.invalid/", target);
  EXPECT_EQ(target.calls, Calls{"playerPlay()"});

  // An empty prefix never matches everything.
  EXPECT_EQ(dispatchBridgeMessage({"https://x/", "exit|"}, "", target), BridgeOutcome::ForeignOrigin);
}

// Together the two lists name each command of the EveryCommand table once; a new command belongs
// in one of them.
TEST(Bridge, WithoutPlayerOnlyTheNonPlayerCommandsRun) {
  // setVideoRect and geom wait for the player too, although they concern the window. A refused
  // load or stop must not leave half its work done, so setVideoActive is not called either.
  const std::vector<std::string> ignored = {"load|u|live|0", "play|", "pause|", "stop|", "seek|1", "setRate|1",
                                            "setFill|1|1|1", "selectAudio|1", "selectText|1", "setSubtitle|a|b|c",
                                            "setSubtitleScale|1", "setBufferLevel|x", "stats|", "nowPlaying|t",
                                            "setVideoRect|0|0|0|0", "geom|"};
  for (const std::string& text : ignored) {
    BridgeOutcome outcome{};
    EXPECT_TRUE(dispatch(text, false, kSource, &outcome).empty()) << text;
    EXPECT_EQ(outcome, BridgeOutcome::PlayerNotReady) << text;
  }
  const std::vector<Case> carriedOut = {
      {"dlList|", {"downloadsPostList()"}},
      {"dlStart|1|u|t|f", {"downloadsStart(1,u,t,f)"}},
      {"dlRemove|1", {"downloadsRemove(1)"}},
      {"movieHash|u|2", {"movieHashRequest(u,2)"}},
      {"updInstall|u|s", {"updateInstall(u,s)"}},
      {"exit|", {"requestClose()"}},
      {"fullscreen|", {"toggleFullscreenByUser()"}},
  };
  for (const Case& c : carriedOut) EXPECT_EQ(dispatch(c.text, false), c.calls) << c.text;
}

// The log lines of load, dlStart and updInstall, with every address shortened.
class BridgeLog : public testing::Test {
 protected:
  std::vector<std::string> messages() const { return log_.messages(); }
  // Belongs to the fixture, so it is in place before the test body sends its first message and
  // starts afresh for each test.
  test::LogCapture log_;
};

TEST_F(BridgeLog, ShortensAddressesOfLoadDownloadAndUpdate) {
  test::RecordingTarget target;
  const auto send = [&](std::string_view text) { dispatchBridgeMessage({kSource, text}, kPrefix, target); };
  // This address holds a password in its user part and again in its path, plus a token in its
  // query. The log line keeps only scheme, host and port. load records setVideoActive(true) first,
  // so the player call checked at the end is calls[1].
  send("load|http%3A%2F%2Fuser%3Apw%40iptv.example%3A8080%2Flive%2Fuser%2Fpw%2F1.ts%3Ftoken%3Dx|live|1500");
  send("dlStart|3|https%3A%2F%2Fcdn.example%2Fmovie%2Fsecret.mp4|Film|f.mp4");
  send("updInstall|https%3A%2F%2Fupd.example%2Fv%2F1.zip%3Fk%3D1|00ff");
  // play writes no log line: four messages are sent and three lines are expected.
  send("play|");
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "lecture : http://iptv.example:8080/... (live, depart 1500 ms)",
                            "telechargement : https://cdn.example/...",
                            "mise a jour : https://upd.example/...",
                        }));
  // The operations still get the whole address.
  EXPECT_EQ(target.calls[1], "playerLoad(http://user:pw@iptv.example:8080/live/user/pw/1.ts?token=x,live,1500)");
}

// Covers the three reasons for ignoring a message, each with a command that would log an address
// if it were carried out.
TEST_F(BridgeLog, IgnoredMessagesLogNothing) {
  test::RecordingTarget target;
  target.ready = false;
  dispatchBridgeMessage({kSource, "load|http%3A%2F%2Fh%2Fa|live|0"}, kPrefix, target);
  // Ready again, so that the next two messages are refused for their origin and their name alone.
  target.ready = true;
  dispatchBridgeMessage({"https://evil.example/", "dlStart|1|http%3A%2F%2Fh%2Fa|t|f"}, kPrefix, target);
  dispatchBridgeMessage({kSource, "Load|http%3A%2F%2Fh%2Fa|live|0"}, kPrefix, target);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(target.calls.empty());
}

}  // namespace
}  // namespace ixo
