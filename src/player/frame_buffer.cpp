/*
 * Passes decoded pictures from a producer to readers through a small pool of reusable slots. A
 * slot goes from acquire (Writing) through release (Written) to publish, which makes it latest_;
 * readLatest then pins it with a reader count while the pixels are used. One mutex guards the
 * shared state, but the callback and the reader's function run after it is let go. configure fixes
 * the plane layout that later slots are allocated with, so it has to come before the first
 * acquire.
 */
#include "player/frame_buffer.h"

#include <algorithm>

namespace ixo {
namespace {

// Decoders and converters may write a little past the visible picture: rows are padded to 64
// bytes and each plane holds whole 32-line blocks (16 for half-height chroma).
constexpr unsigned kRowAlign = 64;
constexpr unsigned kLineAlign = 32;
// Beyond this many buffers, a written picture that was never displayed is reused.
constexpr std::size_t kMaxSlots = 4;
// Decoders pad a picture by less than this (whole macroblocks, or a few rows more).
constexpr unsigned kMaxPadding = 64;

// Integer division drops the remainder: 1080 with step 32 gives 1111 / 32 = 34, times 32 = 1088.
unsigned roundUp(unsigned value, unsigned step) { return (value + step - 1) / step * step; }

FrameLayout layoutOf(PixelFormat format, unsigned width, unsigned height) {
  FrameLayout layout;
  const unsigned lines = roundUp(height, kLineAlign);
  switch (format) {
    case PixelFormat::I420:
      layout.planeCount = 3;
      layout.pitches[0] = roundUp(width, kRowAlign);
      // An odd width still needs a chroma sample for its last column, hence width + 1. Half the
      // alignment keeps the chroma pitch at half the luma pitch: width 1366 gives 1408 and 704.
      layout.pitches[1] = layout.pitches[2] = roundUp((width + 1) / 2, kRowAlign / 2);
      layout.lines[0] = lines;
      layout.lines[1] = layout.lines[2] = lines / 2;
      break;
    case PixelFormat::Nv12:
      layout.planeCount = 2;
      layout.pitches[0] = layout.pitches[1] = roundUp(roundUp(width, 2), kRowAlign);
      layout.lines[0] = lines;
      layout.lines[1] = lines / 2;
      break;
  }
  return layout;
}

}  // namespace

void FrameBuffer::setNewFrameCallback(NewFrameCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

// The callback is copied under the lock and called without it, because the mutex is not recursive
// and a callback that reads the buffer would deadlock.
void FrameBuffer::notify() {
  NewFrameCallback callback;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
  }
  if (callback) callback();
}

bool FrameBuffer::readLatest(const std::function<void(const FrameView&)>& read) const {
  std::shared_ptr<Slot> held;
  FrameView view;
  {
    std::lock_guard lock(mutex_);
    if (latest_ == nullptr) return false;
    // Two holds are taken: the shared pointer keeps the bytes alive if reset clears slots_, and
    // the reader count makes acquire pass over the slot.
    held = latest_;
    ++held->readers;
    view.format = format_;
    // The visible size only ever narrows the picture; zero, or a value not below the decoded size,
    // falls back to the decoded size.
    view.width = visibleWidth_ != 0 && visibleWidth_ < width_ ? visibleWidth_ : width_;
    view.height = visibleHeight_ != 0 && visibleHeight_ < height_ ? visibleHeight_ : height_;
    for (unsigned i = 0; i < layout_.planeCount; ++i) {
      view.planes[i] = held->bytes.data() + planeOffsets_[i];
      view.pitches[i] = layout_.pitches[i];
    }
    view.fullRange = fullRange_;
    view.serial = serial_;
    view.sampleAspectNum = sampleAspectNum_;
    view.sampleAspectDen = sampleAspectDen_;
    view.cropAspectWidth = cropAspectWidth_;
    view.cropAspectHeight = cropAspectHeight_;
  }
  read(view);
  std::lock_guard lock(mutex_);
  --held->readers;
  return true;
}

std::uint64_t FrameBuffer::framesPublished() const {
  std::lock_guard lock(mutex_);
  return serial_;
}

// Serials skipped since the last paint count as replaced. With countBase_ 10, painting 12 adds one
// painted and one replaced (11); painting 14 next adds one more of each (13).
void FrameBuffer::markPainted(std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  const std::uint64_t previous = std::max(lastPainted_, countBase_);
  if (serial <= previous || serial > serial_) return;  // painted again, or counted before
  ++painted_;
  replaced_ += serial - previous - 1;
  lastPainted_ = serial;
}

PictureCounts FrameBuffer::takePictureCounts() {
  std::lock_guard lock(mutex_);
  PictureCounts counts{serial_ - countBase_, painted_, replaced_};
  // A frame published but not yet painted is counted as published only, and painting it after this
  // point is ignored, so painted plus replaced can be less than published.
  countBase_ = serial_;
  painted_ = replaced_ = 0;
  return counts;
}

FrameLayout FrameBuffer::configure(PixelFormat format, unsigned width, unsigned height, bool fullRange) {
  const FrameLayout layout = reset(format, width, height, fullRange);
  notify();  // the frame shown so far is gone
  return layout;
}

FrameLayout FrameBuffer::reset(PixelFormat format, unsigned width, unsigned height, bool fullRange) {
  std::lock_guard lock(mutex_);
  // Testing shown <= decoded first keeps the unsigned subtraction from wrapping. Shown 1080
  // against decoded 1088 differs by 8 and passes; against 544 it fails, and the decoded size is
  // kept.
  const auto pads = [](unsigned shown, unsigned decoded) { return shown != 0 && shown <= decoded && decoded - shown < kMaxPadding; };
  if (pads(pictureWidth_, width) && pads(pictureHeight_, height)) {
    width = pictureWidth_;
    height = pictureHeight_;
  }
  format_ = format;
  fullRange_ = fullRange;
  width_ = width;
  height_ = height;
  layout_ = layoutOf(format, width, height);
  layout_.width = width;
  layout_.height = height;
  slotBytes_ = 0;
  // Planes lie back to back in one allocation. I420 at 1920x1080 gets offsets 0, 2088960 and
  // 2611200, 3133440 bytes in all; the third plane of Nv12 has pitch 0 and adds nothing.
  for (unsigned i = 0; i < 3; ++i) {
    planeOffsets_[i] = slotBytes_;
    slotBytes_ += static_cast<std::size_t>(layout_.pitches[i]) * layout_.lines[i];
  }
  visibleWidth_ = visibleHeight_ = 0;
  slots_.clear();  // a frame a reader holds lives on in its shared pointer
  latest_ = nullptr;
  return layout_;
}

void FrameBuffer::setPictureSize(unsigned width, unsigned height) {
  std::lock_guard lock(mutex_);
  pictureWidth_ = width;
  pictureHeight_ = height;
}

void FrameBuffer::setVisibleSize(unsigned width, unsigned height) {
  std::lock_guard lock(mutex_);
  visibleWidth_ = width;
  visibleHeight_ = height;
}

void FrameBuffer::setSampleAspect(unsigned num, unsigned den) {
  {
    std::lock_guard lock(mutex_);
    const bool known = num != 0 && den != 0;
    // An unchanged ratio returns before notify, so repeated reports cause no repaint. If either
    // number is 0, both are stored as 0.
    if (sampleAspectNum_ == (known ? num : 0) && sampleAspectDen_ == (known ? den : 0)) return;
    sampleAspectNum_ = known ? num : 0;
    sampleAspectDen_ = known ? den : 0;
  }
  notify();  // the same frame now shows with another shape
}

void FrameBuffer::setCropAspect(unsigned width, unsigned height) {
  {
    std::lock_guard lock(mutex_);
    const bool crop = width != 0 && height != 0;
    if (cropAspectWidth_ == (crop ? width : 0) && cropAspectHeight_ == (crop ? height : 0)) return;
    cropAspectWidth_ = crop ? width : 0;
    cropAspectHeight_ = crop ? height : 0;
  }
  notify();
}

// Prefers a free slot, then the oldest written one once the pool holds kMaxSlots, and otherwise
// allocates. The pool can therefore grow past kMaxSlots while the others are being written or
// read.
void* FrameBuffer::acquire() {
  std::lock_guard lock(mutex_);
  Slot* oldestWritten = nullptr;
  for (auto& slot : slots_) {
    // The latest frame is already marked Free by publish, so this pointer test is what keeps it
    // from being overwritten.
    if (slot == latest_ || slot->readers > 0) continue;
    if (slot->state == SlotState::Free) {
      slot->state = SlotState::Writing;
      return slot.get();
    }
    if (slot->state == SlotState::Written &&
        (oldestWritten == nullptr || slot->writtenOrder < oldestWritten->writtenOrder))
      oldestWritten = slot.get();
  }
  if (oldestWritten != nullptr && slots_.size() >= kMaxSlots) {  // a picture never displayed
    oldestWritten->state = SlotState::Writing;
    return oldestWritten;
  }
  auto slot = std::make_shared<Slot>();
  slot->bytes.assign(slotBytes_, 0);
  slot->state = SlotState::Writing;
  slots_.push_back(std::move(slot));
  return slots_.back().get();
}

void FrameBuffer::planes(void* picture, std::uint8_t* out[3]) const {
  std::lock_guard lock(mutex_);
  auto* slot = static_cast<Slot*>(picture);
  for (unsigned i = 0; i < 3; ++i)
    out[i] = i < layout_.planeCount ? slot->bytes.data() + planeOffsets_[i] : nullptr;
}

void FrameBuffer::release(void* picture) {
  std::lock_guard lock(mutex_);
  auto* slot = static_cast<Slot*>(picture);
  slot->state = SlotState::Written;
  slot->writtenOrder = ++writtenCount_;
}

void FrameBuffer::publish(void* picture) {
  NewFrameCallback callback;
  {
    std::lock_guard lock(mutex_);
    // The pointer is only compared until it is found, since reset may have freed the slot it
    // names.
    auto found = std::find_if(slots_.begin(), slots_.end(),
                              [picture](const std::shared_ptr<Slot>& s) { return s.get() == picture; });
    if (found == slots_.end()) return;  // from before the last format change
    (*found)->state = SlotState::Free;  // free once another frame replaces it as the latest
    // Paused: a copy of the latest picture is dropped. Compared under the lock, only while
    // paused: a reader (a repaint of the paused picture) waits at most that one comparison.
    if (paused_ && latest_ != nullptr && latest_ != *found && latest_->bytes == (*found)->bytes) {
      // The copy's slot stays Free for the next acquire; serial_ does not move and no callback is
      // made.
      ++copiesDropped_;
      return;
    }
    latest_ = *found;
    ++serial_;
    callback = callback_;
  }
  if (callback) callback();
}

void FrameBuffer::setPaused(bool paused) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
}

std::uint64_t FrameBuffer::copiesDropped() const {
  std::lock_guard lock(mutex_);
  return copiesDropped_;
}

void FrameBuffer::clear() {
  {
    std::lock_guard lock(mutex_);
    // The slots stay allocated and serial_ keeps its value; readLatest returns false until the
    // next publish.
    latest_ = nullptr;
  }
  notify();
}

}  // namespace ixo
