#include "player/frame_buffer.h"

namespace ixo {
namespace {

// Decoders and converters may write a little past the visible picture: rows are padded to 32
// bytes and the buffer holds whole 32-line blocks.
constexpr unsigned kRowAlign = 32;
constexpr unsigned kLineAlign = 32;
// Beyond this many buffers, a written picture that was never displayed is reused.
constexpr std::size_t kMaxSlots = 4;

unsigned roundUp(unsigned value, unsigned step) { return (value + step - 1) / step * step; }

}  // namespace

void FrameBuffer::setNewFrameCallback(NewFrameCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

bool FrameBuffer::readLatest(const std::function<void(const FrameView&)>& read) const {
  std::lock_guard lock(mutex_);
  if (latest_ == nullptr) return false;
  const unsigned width = visibleWidth_ != 0 && visibleWidth_ < width_ ? visibleWidth_ : width_;
  const unsigned height = visibleHeight_ != 0 && visibleHeight_ < height_ ? visibleHeight_ : height_;
  read(FrameView{width, height, stride_, latest_->bytes.data(), serial_, sampleAspectNum_,
                 sampleAspectDen_, cropAspectWidth_, cropAspectHeight_});
  return true;
}

std::uint64_t FrameBuffer::framesPublished() const {
  std::lock_guard lock(mutex_);
  return serial_;
}

unsigned FrameBuffer::configure(unsigned width, unsigned height) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
  stride_ = roundUp(width * 4, kRowAlign);
  visibleWidth_ = visibleHeight_ = 0;
  slots_.clear();
  latest_ = nullptr;
  return stride_;
}

void FrameBuffer::setVisibleSize(unsigned width, unsigned height) {
  std::lock_guard lock(mutex_);
  visibleWidth_ = width;
  visibleHeight_ = height;
}

void FrameBuffer::setSampleAspect(unsigned num, unsigned den) {
  std::lock_guard lock(mutex_);
  const bool known = num != 0 && den != 0;
  sampleAspectNum_ = known ? num : 0;
  sampleAspectDen_ = known ? den : 0;
}

void FrameBuffer::setCropAspect(unsigned width, unsigned height) {
  std::lock_guard lock(mutex_);
  const bool crop = width != 0 && height != 0;
  cropAspectWidth_ = crop ? width : 0;
  cropAspectHeight_ = crop ? height : 0;
}

void* FrameBuffer::acquire() {
  std::lock_guard lock(mutex_);
  Slot* oldestWritten = nullptr;
  for (auto& slot : slots_) {
    if (slot.get() == latest_) continue;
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
  auto slot = std::make_unique<Slot>();
  slot->bytes.assign(static_cast<std::size_t>(stride_) * roundUp(height_, kLineAlign), 0);
  slot->state = SlotState::Writing;
  slots_.push_back(std::move(slot));
  return slots_.back().get();
}

std::uint8_t* FrameBuffer::pixels(void* picture) {
  return static_cast<Slot*>(picture)->bytes.data();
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
    auto* slot = static_cast<Slot*>(picture);
    slot->state = SlotState::Free;  // free once another frame replaces it as the latest
    latest_ = slot;
    ++serial_;
    callback = callback_;
  }
  if (callback) callback();
}

void FrameBuffer::clear() {
  std::lock_guard lock(mutex_);
  latest_ = nullptr;
}

}  // namespace ixo
