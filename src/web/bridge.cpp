/*
 * Turns a text message from the page into a call on a BridgeTarget. dispatchBridgeMessage checks
 * the sender first, then splits the text into decoded fields and looks the method up in a constant
 * table. The matching entry converts the arguments it needs and calls the target. The returned
 * outcome tells the caller whether the command ran or why it was dropped, and nothing is kept
 * between messages.
 */
#include "web/bridge.h"

#include <array>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/redact.h"
#include "common/text.h"
#include "web/bridge_numbers.h"

namespace ixo {
namespace {

// A decoded command: field 0 is the method, the others its arguments. A missing argument reads
// as the empty string (and so as 0 where a number is expected); extra ones are ignored.
class Fields {
 public:
  // The text is split before it is decoded, so an encoded bar stays inside its field:
  // "load|a%7Cb|c" gives "load", "a|b" and "c". Even an empty text adds one field, which method()
  // relies on.
  explicit Fields(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar = text.find('|', start);
      // When no bar is left, npos as the count takes the rest of the text.
      fields_.push_back(percentDecode(text.substr(start, bar == std::string_view::npos ? bar : bar - start)));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
  }
  const std::string& method() const { return fields_[0]; }
  const std::string& text(std::size_t i) const { return i < fields_.size() ? fields_[i] : empty_; }
  std::int64_t integer(std::size_t i) const { return readBridgeInteger(text(i)); }
  // The cast does not clamp: if integer() yields 4294967297, the result is 1.
  std::int32_t integer32(std::size_t i) const { return static_cast<std::int32_t>(integer(i)); }
  double decimal(std::size_t i) const { return readBridgeDecimal(text(i)); }
  float decimalFloat(std::size_t i) const { return readBridgeFloat(text(i)); }

 private:
  std::vector<std::string> fields_;
  // What text() refers to for a missing argument. Being a member, it keeps that reference valid as
  // long as the Fields object lives.
  const std::string empty_;
};

struct Command {
  std::string_view method;
  bool needsPlayer;  // ignored while the player is not ready
  // A plain function pointer is enough because the table's lambdas capture nothing: all they use
  // comes in as arguments.
  void (*run)(const Fields& f, BridgeTarget& t);
};

// The search stops at the first matching name, so a second entry with the same name would never
// run. Argument indexes start at 1, as field 0 holds the method.
const std::array kCommands = {
    Command{"dlList", false, [](const Fields&, BridgeTarget& t) { t.downloadsPostList(); }},
    Command{"dlStart", false,
            [](const Fields& f, BridgeTarget& t) {
              // The log gets the address through redactUrls, while the target gets the full text.
              logMessage("telechargement : %s", redactUrls(f.text(2)).c_str());
              t.downloadsStart(f.integer(1), f.text(2), f.text(3), f.text(4));
            }},
    Command{"dlRemove", false, [](const Fields& f, BridgeTarget& t) { t.downloadsRemove(f.integer(1)); }},
    Command{"movieHash", false,
            [](const Fields& f, BridgeTarget& t) { t.movieHashRequest(f.text(1), f.integer(2)); }},
    Command{"updInstall", false,
            [](const Fields& f, BridgeTarget& t) {
              logMessage("mise a jour : %s", redactUrls(f.text(1)).c_str());
              t.updateInstall(f.text(1), f.text(2));
            }},
    Command{"load", true,
            [](const Fields& f, BridgeTarget& t) {
              const std::int64_t startMs = f.integer(3);
              // The video is marked active before the player is told to load; "stop" likewise
              // clears the mark before stopping the player.
              t.setVideoActive(true);
              logMessage("lecture : %s (%s, depart %lld ms)", redactUrls(f.text(1)).c_str(),
                         f.text(2).c_str(), static_cast<long long>(startMs));
              t.playerLoad(f.text(1), f.text(2), startMs);
            }},
    Command{"play", true, [](const Fields&, BridgeTarget& t) { t.playerPlay(); }},
    Command{"pause", true, [](const Fields&, BridgeTarget& t) { t.playerPause(); }},
    Command{"stop", true,
            [](const Fields&, BridgeTarget& t) {
              t.setVideoActive(false);
              t.playerStop();
            }},
    Command{"seek", true, [](const Fields& f, BridgeTarget& t) { t.playerSeek(f.integer(1)); }},
    Command{"setRate", true, [](const Fields& f, BridgeTarget& t) { t.playerSetRate(f.decimalFloat(1)); }},
    Command{"setFill", true,
            [](const Fields& f, BridgeTarget& t) {
              // The first argument is a flag: a nonzero integer means true, and a missing one
              // reads as 0, so false.
              t.playerSetFill(f.integer(1) != 0, f.integer32(2), f.integer32(3));
            }},
    Command{"selectAudio", true, [](const Fields& f, BridgeTarget& t) { t.playerSelectAudio(f.integer32(1)); }},
    Command{"selectText", true, [](const Fields& f, BridgeTarget& t) { t.playerSelectText(f.integer32(1)); }},
    Command{"setSubtitle", true,
            [](const Fields& f, BridgeTarget& t) { t.playerSetSubtitle(f.text(1), f.text(2), f.text(3)); }},
    Command{"setSubtitleScale", true,
            [](const Fields& f, BridgeTarget& t) { t.playerSetSubtitleScale(f.decimalFloat(1)); }},
    Command{"setBufferLevel", true, [](const Fields& f, BridgeTarget& t) { t.playerSetBufferLevel(f.text(1)); }},
    Command{"stats", true, [](const Fields&, BridgeTarget& t) { t.playerStats(); }},
    Command{"nowPlaying", true,
            [](const Fields& f, BridgeTarget& t) {
              // Arguments 4 and 5 are flags, true for a nonzero integer and false when missing.
              t.playerNowPlaying({f.text(1), f.text(2), f.text(3), f.integer(4) != 0, f.integer(5) != 0});
            }},
    Command{"setVideoRect", true,
            [](const Fields& f, BridgeTarget& t) {
              t.applyVideoRect(f.decimal(1), f.decimal(2), f.decimal(3), f.decimal(4));
            }},
    Command{"geom", true, [](const Fields&, BridgeTarget& t) { t.sendGeom(); }},
    Command{"fullscreen", false, [](const Fields&, BridgeTarget& t) { t.toggleFullscreenByUser(); }},
    Command{"exit", false, [](const Fields&, BridgeTarget& t) { t.requestClose(); }},
};

}  // namespace

BridgeOutcome dispatchBridgeMessage(const BridgeMessage& message, std::string_view originPrefix,
                                    BridgeTarget& target) {
  // Commands come only from the application's own documents. An empty prefix would accept any
  // sender, so it accepts none.
  if (originPrefix.empty() || !startsWith(message.source, originPrefix)) return BridgeOutcome::ForeignOrigin;
  // Decoding waits until the sender has been accepted, so a foreign message is never split or
  // decoded.
  const Fields fields(message.text);
  for (const Command& command : kCommands) {
    if (command.method != fields.method()) continue;
    // Asked only once the name has matched, so an unknown name gives UnknownMethod whatever the
    // player's state. The refused command is not queued: the page has to send it again.
    if (command.needsPlayer && !target.playerReady()) return BridgeOutcome::PlayerNotReady;
    // run returns nothing, so Dispatched means that the handler was called, not that the action
    // succeeded.
    command.run(fields, target);
    return BridgeOutcome::Dispatched;
  }
  return BridgeOutcome::UnknownMethod;
}

}  // namespace ixo
