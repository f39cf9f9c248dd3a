/*
 * Translates three systems' numbers for media keys into the shared MediaRequest, through one
 * constant table per source and no state. A request only says what was asked: MediaSession::decide
 * later checks it against what is playing and may answer with no action. An empty optional means
 * that the number is no media command here, which differs from a request that has no effect.
 */
#include "shell/media_keys.h"

namespace ixo {
namespace {

// The track id stays empty, as none of these commands is a SetPosition, the one that is matched
// against a track.
MediaRequest request(MediaCommand command, std::int64_t us = 0) { return {command, us, {}}; }

}  // namespace

std::optional<MediaRequest> mediaRequestForAppCommand(unsigned appCommand) {
  switch (appCommand) {
    case 11: return request(MediaCommand::Next);       // APPCOMMAND_MEDIA_NEXTTRACK
    case 12: return request(MediaCommand::Previous);   // APPCOMMAND_MEDIA_PREVIOUSTRACK
    case 13: return request(MediaCommand::Stop);       // APPCOMMAND_MEDIA_STOP
    case 14: return request(MediaCommand::PlayPause);  // APPCOMMAND_MEDIA_PLAY_PAUSE
    case 46: return request(MediaCommand::Play);       // APPCOMMAND_MEDIA_PLAY
    case 47: return request(MediaCommand::Pause);      // APPCOMMAND_MEDIA_PAUSE
    // Seeks are offsets of 10 seconds in microseconds, and decide handles the ends. At 55 s of 60
    // s, forward exceeds the 5 s left and becomes Next if there is one; at 4 s, rewind gives -6 s
    // and seeks to 0.
    case 49: return request(MediaCommand::SeekBy, kMediaSeekStepUs);   // APPCOMMAND_MEDIA_FAST_FORWARD
    case 50: return request(MediaCommand::SeekBy, -kMediaSeekStepUs);  // APPCOMMAND_MEDIA_REWIND
    default: return std::nullopt;
  }
}

// These codes have no separate play, pause or seek key, so this table is shorter than the one for
// application commands.
std::optional<MediaRequest> mediaRequestForVirtualKey(unsigned virtualKey) {
  switch (virtualKey) {
    case 0xB0: return request(MediaCommand::Next);       // VK_MEDIA_NEXT_TRACK
    case 0xB1: return request(MediaCommand::Previous);   // VK_MEDIA_PREV_TRACK
    case 0xB2: return request(MediaCommand::Stop);       // VK_MEDIA_STOP
    case 0xB3: return request(MediaCommand::PlayPause);  // VK_MEDIA_PLAY_PAUSE
    default: return std::nullopt;
  }
}

// Takes the keysym, not the keycode, which depends on the keyboard mapping.
std::optional<MediaRequest> mediaRequestForKeysym(unsigned keysym) {
  switch (keysym) {
    case 0x1008FF14: return request(MediaCommand::PlayPause);  // XF86AudioPlay: the one play key
    case 0x1008FF31: return request(MediaCommand::Pause);      // XF86AudioPause
    case 0x1008FF15: return request(MediaCommand::Stop);       // XF86AudioStop
    case 0x1008FF16: return request(MediaCommand::Previous);   // XF86AudioPrev
    case 0x1008FF17: return request(MediaCommand::Next);       // XF86AudioNext
    case 0x1008FF97: return request(MediaCommand::SeekBy, kMediaSeekStepUs);   // XF86AudioForward
    case 0x1008FF3E: return request(MediaCommand::SeekBy, -kMediaSeekStepUs);  // XF86AudioRewind
    default: return std::nullopt;
  }
}

}  // namespace ixo
