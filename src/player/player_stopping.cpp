// Letting go of a stream without holding up the worker.
//
// libvlc_media_player_stop returns only when libVLC's video output thread wakes from its wait
// for the display time of the picture it holds, and right after the first picture of an
// MPEG-TS stream that time is as far ahead as the stream's pictures lead its clock: 0.7 s as
// ffmpeg muxes it, 8 s for a stream muxed 8 s ahead. The stop therefore runs on a thread of its
// own. Meanwhile the worker goes on with its queue and makes no call that would wait for that
// stop: a load waits in pendingMedia_ and starts when the stop is over (so the previous
// stream's connection is closed before the next one opens), and commands that need libVLC's
// input wait in held_.
#include <system_error>

#include "player/frame_buffer.h"
#include "player/player_impl.h"

namespace ixo {

void PlayerImpl::stopInput() {
  if (stopping_ || !inputOpen_) return;
  stopping_ = true;
  try {
    stopper_ = std::thread([this] {
      vlc_.libvlc_media_player_stop(mediaPlayer_);
      enqueue([this] { onStopped(); });
    });
  } catch (const std::system_error&) {
    vlc_.libvlc_media_player_stop(mediaPlayer_);  // no thread to spare: the worker waits
    onStopped();
  }
}

void PlayerImpl::onStopped() {
  if (stopper_.joinable()) stopper_.join();
  stopping_ = false;
  inputOpen_ = false;
  if (pendingMedia_ != nullptr) startPendingMedia();
  else runHeldTasks();
}

void PlayerImpl::startPendingMedia() {
  generation_.fetch_add(1);  // what libVLC raised while letting go of the last stream is ignored
  vlc_.libvlc_media_player_set_media(mediaPlayer_, pendingMedia_);
  vlc_.libvlc_media_release(pendingMedia_);
  pendingMedia_ = nullptr;
  if (setup_.video.frames != nullptr) {  // not known yet
    setup_.video.frames->setSampleAspect(0, 0);
    setup_.video.frames->setPictureSize(0, 0);
  }
  videoOut_ = resumeMs_ < 1;  // a resumed stream stays hidden until it reaches its position
  applyVideoVisibility();
  logFilter_.clearLastError();
  setSubTextScaleVariable();
  inputOpen_ = true;
  vlc_.libvlc_media_player_play(mediaPlayer_);  // failures arrive as events
  runHeldTasks();
}

bool PlayerImpl::holdWhileStopping(std::function<void()> task, bool forStream) {
  if (!stopping_) return false;
  // A command for the stopped stream has nothing left to act on; one for the stream about to
  // start, or a setting that outlives streams, runs once the stop is over.
  if (!forStream || loaded_) held_.push_back(HeldTask{std::move(task), forStream});
  return true;
}

void PlayerImpl::dropHeldStreamTasks() {
  std::erase_if(held_, [](const HeldTask& held) { return held.forStream; });
}

void PlayerImpl::runHeldTasks() {
  std::deque<HeldTask> tasks;
  tasks.swap(held_);
  for (HeldTask& held : tasks) held.run();
}

}  // namespace ixo
