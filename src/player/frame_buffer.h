// The frames libVLC decodes when the picture is not drawn into a native window (Linux host).
//
// libVLC's video threads write each picture into a buffer of their own and then publish it as
// the latest frame; the host reads the latest frame on its UI thread and paints it. Thread-safe:
// the producer never writes into the published frame, and the reader reads it under the lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ixo {

struct FrameView {
  unsigned width = 0;             // the visible picture, at the top left of the buffer
  unsigned height = 0;
  unsigned stride = 0;            // bytes per row
  const std::uint8_t* pixels = nullptr;  // height * stride bytes, 4 bytes per pixel (B,G,R,X)
  std::uint64_t serial = 0;        // 1 for the first frame published, then counts up
  // The sample (pixel) aspect ratio: a pixel is sampleAspectNum / sampleAspectDen times as wide
  // as it is high (anamorphic streams). Both 0 when unknown: square pixels.
  unsigned sampleAspectNum = 0;
  unsigned sampleAspectDen = 0;
  // The player's fill rule: show only the centre of the picture with this display aspect
  // (cropAspectWidth : cropAspectHeight). Both 0: the whole picture.
  unsigned cropAspectWidth = 0;
  unsigned cropAspectHeight = 0;
};

class FrameBuffer {
 public:
  // Called on libVLC's video thread after each new frame is published. Keep it short: the host
  // marshals a redraw to its UI thread (g_idle_add / PostMessage) and returns.
  using NewFrameCallback = std::function<void()>;

  void setNewFrameCallback(NewFrameCallback callback);

  // Reader side (any thread). Calls read with the latest frame under the buffer's lock and
  // returns true; returns false (read not called) when no frame was published since the last
  // format change. Do not call back into the buffer from read.
  bool readLatest(const std::function<void(const FrameView&)>& read) const;
  // Frames published so far (0 before the first).
  std::uint64_t framesPublished() const;

  // Producer side, used by the player's libVLC video callbacks.
  // Sets the decoded picture size and drops every buffer; returns the stride in bytes.
  unsigned configure(unsigned width, unsigned height);
  // The visible part of the decoded picture (libVLC's video size), once known.
  void setVisibleSize(unsigned width, unsigned height);
  // The stream's sample aspect ratio, once known (0 for either: unknown, square pixels). It
  // belongs to the stream, not to one video output: configure keeps it.
  void setSampleAspect(unsigned num, unsigned den);
  // The player's crop to a display aspect (0 for either: the whole picture). libVLC leaves the
  // frames it hands to callbacks uncropped, so the painter applies it. Kept across streams.
  void setCropAspect(unsigned width, unsigned height);
  // libVLC's order per picture: acquire (lock), release (unlock: the picture is written),
  // publish (display). A buffer stays reserved from acquire until it is published, or until it
  // is reused as a dropped picture once a few newer ones exist.
  void* acquire();
  std::uint8_t* pixels(void* picture);
  void release(void* picture);
  // Makes a written buffer the latest frame (the previous latest becomes free) and notifies.
  void publish(void* picture);
  // The video output ended: forget the frames.
  void clear();

 private:
  enum class SlotState { Free, Writing, Written };
  struct Slot {
    std::vector<std::uint8_t> bytes;
    SlotState state = SlotState::Free;
    std::uint64_t writtenOrder = 0;  // when it became Written (oldest is reused first)
  };

  mutable std::mutex mutex_;  // guards everything below
  NewFrameCallback callback_;
  unsigned width_ = 0, height_ = 0, stride_ = 0;
  unsigned visibleWidth_ = 0, visibleHeight_ = 0;  // 0: not known
  unsigned sampleAspectNum_ = 0, sampleAspectDen_ = 0;  // 0: not known
  unsigned cropAspectWidth_ = 0, cropAspectHeight_ = 0;  // 0: no crop
  std::vector<std::unique_ptr<Slot>> slots_;
  Slot* latest_ = nullptr;
  std::uint64_t serial_ = 0;
  std::uint64_t writtenCount_ = 0;
};

}  // namespace ixo
