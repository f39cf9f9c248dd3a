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
  unsigned width = 0;
  unsigned height = 0;
  unsigned stride = 0;            // bytes per row
  const std::uint8_t* pixels = nullptr;  // height * stride bytes, 4 bytes per pixel (B,G,R,X)
  std::uint64_t serial = 0;        // 1 for the first frame published, then counts up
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
  // Sets the picture size and drops every buffer; returns the stride in bytes.
  unsigned configure(unsigned width, unsigned height);
  // A buffer to decode the next picture into; its pixels stay valid until publish/release.
  void* acquire();
  std::uint8_t* pixels(void* picture);
  // Makes a filled buffer the latest frame (the previous latest becomes free) and notifies.
  void publish(void* picture);
  // The decoder is done with a buffer (it stays the latest frame when it was published).
  void release(void* picture);
  // The video output ended: forget the frames.
  void clear();

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    bool inUse = false;  // handed out by acquire and not yet released
  };

  mutable std::mutex mutex_;  // guards everything below
  NewFrameCallback callback_;
  unsigned width_ = 0, height_ = 0, stride_ = 0;
  std::vector<std::unique_ptr<Slot>> slots_;
  Slot* latest_ = nullptr;
  std::uint64_t serial_ = 0;
};

}  // namespace ixo
