/*
 * Forwards the player's calls to a PlayerImpl that exists from start until shutdown; outside that
 * span they do nothing. Playback operations are queued for its worker and return at once, while
 * start, shutdown, running and setVideoHidden call it directly.
 */
#include "player/player.h"

#include "player/player_impl.h"

namespace ixo {

Player::Player() = default;
Player::~Player() { shutdown(); }

// While an implementation exists, even one whose start failed, a further call ignores its setup
// and only reports whether it runs; shutdown must come first.
bool Player::start(PlayerSetup setup) {
  if (impl_) return impl_->running();
  impl_ = std::make_unique<PlayerImpl>(std::move(setup));
  return impl_->start();
}

void Player::shutdown() {
  // A second caller returns without waiting for the first to finish. The flag is cleared at the
  // end, so start can be used again.
  if (stopping_.exchange(true)) return;  // under way on another thread
  if (impl_) {
    impl_->shutdown();
    impl_.reset();
  }
  stopping_ = false;
}

bool Player::running() const { return impl_ && impl_->running(); }

// Every operation captures its arguments by value and runs later on the worker.
#define IXO_QUEUE(body)                       \
  do {                                        \
    if (!impl_) return;                       \
    PlayerImpl* p = impl_.get();              \
    impl_->enqueue([=] { p->body; });         \
  } while (false)

void Player::load(const std::string& url, const std::string& kind, std::int64_t startMs) {
  // Capturing a reference parameter by value copies the string itself, so the caller's may be gone
  // when the task runs.
  IXO_QUEUE(load(url, kind, startMs));
}
void Player::play() { IXO_QUEUE(play()); }
void Player::pause() { IXO_QUEUE(pause()); }
void Player::stop() { IXO_QUEUE(stop()); }
void Player::seek(std::int64_t ms) { IXO_QUEUE(seek(ms)); }
void Player::setRate(float rate) { IXO_QUEUE(setRate(rate)); }
void Player::setFill(bool on, std::int32_t w, std::int32_t h) { IXO_QUEUE(setFill(on, w, h)); }
void Player::setVolume(float level) { IXO_QUEUE(setVolume(level)); }
void Player::setBufferLevel(const std::string& level) { IXO_QUEUE(setBufferLevel(level)); }
void Player::setSubtitleScale(float scale) { IXO_QUEUE(setSubtitleScale(scale)); }
void Player::selectAudio(std::int32_t index) { IXO_QUEUE(selectAudio(index)); }
void Player::selectText(std::int32_t index) { IXO_QUEUE(selectText(index)); }
void Player::setSubtitle(const std::string& vtt, const std::string& /*label*/,
                         const std::string& /*lang*/) {
  IXO_QUEUE(setSubtitle(vtt));
}
void Player::stats() { IXO_QUEUE(sendStats()); }

#undef IXO_QUEUE

// Bypasses the queue, so it can take effect before operations queued earlier.
void Player::setVideoHidden(bool hidden) {
  if (impl_) impl_->setVideoHidden(hidden);
}

}  // namespace ixo
