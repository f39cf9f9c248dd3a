// The frames libVLC decodes when the picture is not drawn into a native window (Linux host).
//
// libVLC's video threads write each picture into a buffer of their own and then publish it as
// the latest frame (latest wins: a frame replaced before anyone read it is simply dropped); the
// host reads the latest frame on a thread of its own, scales it and paints it. Thread-safe: the
// producer never writes into a frame a reader holds, and nothing a reader does blocks the
// producer beyond the few instructions of taking or returning a frame under the lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ixo {

// How the pixels are laid out. The decoder's own planar formats are kept, so that no
// conversion happens on libVLC's threads; the host converts while it scales.
enum class PixelFormat {
  I420,  // Y, then U and V at half width and half height
  Nv12,  // Y, then interleaved U,V at half height
};

struct FrameLayout {
  unsigned width = 0, height = 0;   // the picture size asked of libVLC
  unsigned planeCount = 0;
  unsigned pitches[3] = {0, 0, 0};  // bytes per row of each plane
  unsigned lines[3] = {0, 0, 0};    // rows allocated for each plane
};

struct FrameView {
  PixelFormat format = PixelFormat::I420;
  unsigned width = 0;             // the visible picture, at the top left of the planes
  unsigned height = 0;
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  unsigned pitches[3] = {0, 0, 0};
  bool fullRange = false;          // YUV levels 0-255 (JPEG) rather than 16-235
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

// What became of the frames published since the last count was taken.
struct PictureCounts {
  std::uint64_t published = 0;
  std::uint64_t painted = 0;   // shown on screen at least once
  std::uint64_t replaced = 0;  // published, then replaced by a newer one before it was painted
};

class FrameBuffer {
 public:
  // Called after each new frame is published, when the frame's aspect or crop changes, and when
  // the frames are dropped (configure, clear), on the thread that made the change (libVLC's video thread, the player's worker). Keep it
  // short: the host wakes its scaler and returns.
  using NewFrameCallback = std::function<void()>;

  void setNewFrameCallback(NewFrameCallback callback);

  // Reader side (any thread). Calls read with the latest frame and returns true; returns false
  // (read not called) when no frame was published since the last format change. The frame is
  // held for the reader while read runs, without the buffer's lock: the producer goes on
  // publishing into other buffers meanwhile. Do not call back into the buffer from read.
  bool readLatest(const std::function<void(const FrameView&)>& read) const;
  // Frames published so far (0 before the first).
  std::uint64_t framesPublished() const;
  // The host painted the frame with this serial (UI thread). Feeds the picture counts.
  void markPainted(std::uint64_t serial);
  // The counts since the previous call (or since the start), then starts counting anew.
  PictureCounts takePictureCounts();

  // The size the stream's pictures are shown at, as its track tells (0: unknown). Decoders pad
  // their pictures (1080 rows are decoded as 1088 or more); asking libVLC for exactly the shown
  // size spares a rescaling of every picture from the padded size. Kept until the next load.
  void setPictureSize(unsigned width, unsigned height);

  // Producer side, used by the player's libVLC video callbacks.
  // Sets the decoded picture's format and size (the shown size when it is known and the decoded
  // one only pads it) and drops every buffer (a frame a reader still holds stays valid until it
  // is returned); returns the planes' layout and the size to ask libVLC for.
  FrameLayout configure(PixelFormat format, unsigned width, unsigned height, bool fullRange = false);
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
  // The start of each plane of an acquired picture (planes beyond the format's count: null).
  void planes(void* picture, std::uint8_t* out[3]) const;
  void release(void* picture);
  // Makes a written buffer the latest frame (the previous latest becomes free) and notifies.
  void publish(void* picture);
  // The video output ended: forget the frames.
  void clear();
  // Whether the stream is paused (the player tells). libVLC shows its last picture again, as a
  // new copy, many times a second while paused: then a picture equal to the latest one is not
  // published (nothing new to paint, no copy counted). A picture that differs (a seek while
  // paused) is published as usual. While playing, pictures are not compared (a still scene is
  // published as often as it is decoded).
  void setPaused(bool paused);
  // How many such copies were dropped so far (tests, diagnostics).
  std::uint64_t copiesDropped() const;

 private:
  enum class SlotState { Free, Writing, Written };
  struct Slot {
    std::vector<std::uint8_t> bytes;
    SlotState state = SlotState::Free;
    std::uint64_t writtenOrder = 0;  // when it became Written (oldest is reused first)
    int readers = 0;                 // readLatest holds it: the producer must not reuse it
  };

  FrameLayout reset(PixelFormat format, unsigned width, unsigned height, bool fullRange);
  void notify();

  mutable std::mutex mutex_;  // guards everything below
  NewFrameCallback callback_;
  PixelFormat format_ = PixelFormat::I420;
  bool fullRange_ = false;
  unsigned width_ = 0, height_ = 0;
  FrameLayout layout_;
  std::size_t planeOffsets_[3] = {0, 0, 0};
  std::size_t slotBytes_ = 0;
  unsigned visibleWidth_ = 0, visibleHeight_ = 0;  // 0: not known
  unsigned pictureWidth_ = 0, pictureHeight_ = 0;  // 0: not known
  unsigned sampleAspectNum_ = 0, sampleAspectDen_ = 0;  // 0: not known
  unsigned cropAspectWidth_ = 0, cropAspectHeight_ = 0;  // 0: no crop
  std::vector<std::shared_ptr<Slot>> slots_;
  std::shared_ptr<Slot> latest_;
  std::uint64_t serial_ = 0;
  std::uint64_t writtenCount_ = 0;
  bool paused_ = false;
  std::uint64_t copiesDropped_ = 0;
  // Picture counts: serial_ when they were last taken, frames painted since, the last serial
  // painted, and serials skipped between two paints.
  std::uint64_t countBase_ = 0;
  std::uint64_t painted_ = 0;
  std::uint64_t lastPainted_ = 0;
  std::uint64_t replaced_ = 0;
};

}  // namespace ixo
