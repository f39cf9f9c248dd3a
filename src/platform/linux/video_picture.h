// What the video surface paints, without GTK: the window's background around the video
// rectangle, black inside it, and the player's latest frame letter-boxed in it with its
// display aspect, cropped to the player's fill aspect when it has one.
//
// A scaler thread of its own turns each new frame into a picture of exactly the painted size
// (video_scale.h); the UI thread then paints it 1:1, so neither libVLC's threads nor the UI
// thread scale, and the display server only copies. Pictures pass through three slots: the
// scaler writes one, one waits ready, and the UI thread paints the third; the newest ready
// picture wins. Until the scaler has caught up with a new size, the picture at hand is
// painted stretched to the new box, which keeps its aspect.
#pragma once
#include <cairo.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/video_scale.h"
#include "player/frame_buffer.h"
#include "shell/geometry.h"

namespace ixo::gtkhost {

class VideoPicture {
 public:
  // Reads frames from `frames` (which must outlive it; its producer stops first) and calls
  // `ready` on the scaler thread whenever a new picture waits to be painted (the host queues a
  // redraw).
  VideoPicture(FrameBuffer& frames, std::function<void()> ready);
  ~VideoPicture();
  VideoPicture(const VideoPicture&) = delete;
  VideoPicture& operator=(const VideoPicture&) = delete;

  // The picture at hand: B,G,R,X pixels, fit.width x fit.height, made for an area of
  // areaWidth x areaHeight device pixels. No picture: serial 0 (shown as black).
  struct View {
    const std::uint8_t* pixels = nullptr;
    int stride = 0;
    VideoFit fit;
    std::uint64_t serial = 0;
    int areaWidth = 0, areaHeight = 0;
  };

  // UI thread. Paints a client area of width x height with the video at rect (client
  // coordinates); scale is the window's device pixels per client unit.
  void paint(cairo_t* cr, int width, int height, const Rect& rect, int scale = 1);
  // UI thread, for a host that shows the picture itself: tells the scaler the area's size in
  // device pixels and takes the newest ready picture; markShown once it reached the screen.
  View take(int areaWidth, int areaHeight);
  void markShown();
  // UI thread. The frame whose picture was painted last (0: none yet).
  std::uint64_t paintedSerial() const { return paintedSerial_; }
  // Waits until the scaler has handled every frame and size it was given (tests, benchmarks).
  bool waitIdle(std::chrono::milliseconds limit);

 private:
  // Plain memory: cairo surfaces are only made around it on the UI thread, while painting.
  struct Picture {
    std::vector<std::uint8_t> pixels;   // fit.width x fit.height device pixels, B,G,R,X
    int stride = 0;
    std::uint64_t serial = 0;           // the frame it shows; 0: no frame (paint black)
    int areaWidth = 0, areaHeight = 0;  // the device-pixel area it was fitted to
    VideoFit fit;
  };

  struct Box {
    double x = 0, y = 0, width = 0, height = 0;  // client units
    bool exact = false;                          // the picture is painted 1:1
  };

  void run();
  void produce(int areaWidth, int areaHeight);
  Box pictureBox(const Rect& rect, int scale) const;
  void paintPicture(cairo_t* cr, const Box& box, int scale);

  FrameBuffer& frames_;
  std::function<void()> ready_;

  std::mutex mutex_;  // guards everything up to the thread
  std::condition_variable wake_;
  std::condition_variable idle_;
  int areaWidth_ = 0, areaHeight_ = 0;  // what the UI thread paints into, in device pixels
  bool changed_ = false;                // a frame or the area changed since the scaler looked
  bool busy_ = false;
  bool quit_ = false;
  bool fresh_ = false;                  // readyPicture_ is newer than front_
  Picture readyPicture_;
  std::thread thread_;

  Picture back_;  // scaler thread only, with what it last handed over:
  std::uint64_t producedSerial_ = 0;
  int producedWidth_ = -1, producedHeight_ = -1;
  VideoFit producedFit_;
  std::uint64_t paintedSerial_ = 0;  // UI thread only, with front_
  Picture front_;
};

}  // namespace ixo::gtkhost
