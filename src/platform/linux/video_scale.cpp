#include "platform/linux/video_scale.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace ixo::gtkhost {
namespace {

// Streams do not say which colours they were made with as far as libVLC's callbacks tell;
// like other players, take HD for BT.709 and smaller pictures for BT.601.
const libyuv::YuvConstants* colourMatrix(const FrameView& frame) {
  const bool hd = frame.width >= 1280 || frame.height > 576;
  if (frame.fullRange) return hd ? &libyuv::kYuvF709Constants : &libyuv::kYuvJPEGConstants;
  return hd ? &libyuv::kYuvH709Constants : &libyuv::kYuvI601Constants;
}

int even(double value) { return static_cast<int>(value) & ~1; }

// From this many source pixels on, a frame is scaled on two threads.
constexpr std::size_t kSplitPixels = 2560 * 1440;

}  // namespace

VideoFit fitVideo(const FrameView& frame, int areaWidth, int areaHeight) {
  VideoFit fit;
  if (frame.width == 0 || frame.height == 0 || areaWidth <= 0 || areaHeight <= 0) return fit;
  const double pixels = frame.width, rows = frame.height;
  const double pixelAspect = frame.sampleAspectNum != 0 && frame.sampleAspectDen != 0
                                 ? static_cast<double>(frame.sampleAspectNum) / frame.sampleAspectDen
                                 : 1.0;
  const double cropAspect = frame.cropAspectWidth != 0 && frame.cropAspectHeight != 0
                                ? static_cast<double>(frame.cropAspectWidth) / frame.cropAspectHeight
                                : 0.0;
  // The part shown, in display units (a pixel is pixelAspect wide).
  double shownWidth = pixels * pixelAspect, shownHeight = rows;
  if (cropAspect > 0) {
    if (shownWidth > shownHeight * cropAspect) shownWidth = shownHeight * cropAspect;
    else shownHeight = shownWidth / cropAspect;
  }
  const double sourceWidth = std::min(pixels, shownWidth / pixelAspect);
  const double sourceHeight = std::min(rows, shownHeight);
  fit.sourceX = even((pixels - sourceWidth) / 2);
  fit.sourceY = even((rows - sourceHeight) / 2);
  fit.sourceWidth = std::clamp(static_cast<int>(std::lround(sourceWidth)), 1,
                               static_cast<int>(frame.width) - fit.sourceX);
  fit.sourceHeight = std::clamp(static_cast<int>(std::lround(sourceHeight)), 1,
                                static_cast<int>(frame.height) - fit.sourceY);

  const double scale = std::min(areaWidth / shownWidth, areaHeight / shownHeight);
  fit.width = std::clamp(static_cast<int>(std::lround(shownWidth * scale)), 1, areaWidth);
  fit.height = std::clamp(static_cast<int>(std::lround(shownHeight * scale)), 1, areaHeight);
  fit.x = (areaWidth - fit.width) / 2;
  fit.y = (areaHeight - fit.height) / 2;
  return fit;
}

void scaleFrame(const FrameView& frame, const VideoFit& fit, std::uint8_t* target, int stride) {
  if (fit.empty()) return;
  const libyuv::YuvConstants* matrix = colourMatrix(frame);
  const int halfX = fit.sourceX / 2, halfY = fit.sourceY / 2;
  const std::uint8_t* y = frame.planes[0] + std::size_t(fit.sourceY) * frame.pitches[0] + fit.sourceX;
  const int pitchY = static_cast<int>(frame.pitches[0]);
  const bool sameSize = fit.width == fit.sourceWidth && fit.height == fit.sourceHeight;

  // Scaled in YUV (a byte and a half per pixel), then converted at the painted size.
  thread_local std::vector<std::uint8_t> scaled;
  const int scaledWidth = fit.width, halfWidth = (fit.width + 1) / 2, halfHeight = (fit.height + 1) / 2;
  if (frame.format == PixelFormat::Nv12) {
    const std::uint8_t* uv = frame.planes[1] + std::size_t(halfY) * frame.pitches[1] + std::size_t(halfX) * 2;
    const int pitchUv = static_cast<int>(frame.pitches[1]);
    if (sameSize) {
      libyuv::NV12ToARGBMatrix(y, pitchY, uv, pitchUv, target, stride, matrix, fit.width, fit.height);
      return;
    }
    scaled.resize(std::size_t(scaledWidth) * fit.height + std::size_t(halfWidth) * 2 * halfHeight);
    std::uint8_t* outY = scaled.data();
    std::uint8_t* outUv = outY + std::size_t(scaledWidth) * fit.height;
    libyuv::NV12Scale(y, pitchY, uv, pitchUv, fit.sourceWidth, fit.sourceHeight, outY, scaledWidth, outUv,
                      halfWidth * 2, fit.width, fit.height, libyuv::kFilterBilinear);
    libyuv::NV12ToARGBMatrix(outY, scaledWidth, outUv, halfWidth * 2, target, stride, matrix, fit.width,
                             fit.height);
    return;
  }
  const std::uint8_t* u = frame.planes[1] + std::size_t(halfY) * frame.pitches[1] + halfX;
  const std::uint8_t* v = frame.planes[2] + std::size_t(halfY) * frame.pitches[2] + halfX;
  const int pitchU = static_cast<int>(frame.pitches[1]), pitchV = static_cast<int>(frame.pitches[2]);
  if (sameSize) {
    libyuv::I420ToARGBMatrix(y, pitchY, u, pitchU, v, pitchV, target, stride, matrix, fit.width, fit.height);
    return;
  }
  scaled.resize(std::size_t(scaledWidth) * fit.height + std::size_t(halfWidth) * halfHeight * 2);
  std::uint8_t* outY = scaled.data();
  std::uint8_t* outU = outY + std::size_t(scaledWidth) * fit.height;
  std::uint8_t* outV = outU + std::size_t(halfWidth) * halfHeight;
  // Two threads for large pictures (a 4K frame is several milliseconds of work): the luma plane
  // here while a helper scales both chroma planes, then each converts half of the rows. Plane
  // by plane and row by row, the result is the same as in one pass.
  const bool split = std::size_t(fit.sourceWidth) * fit.sourceHeight >= kSplitPixels;
  const int chromaWidth = (fit.sourceWidth + 1) / 2, chromaHeight = (fit.sourceHeight + 1) / 2;
  // Box filtering averages every source pixel when shrinking (no aliasing on 4K shown in HD);
  // libyuv uses bilinear interpolation for enlarging.
  const auto scaleChroma = [&] {
    libyuv::ScalePlane(u, pitchU, chromaWidth, chromaHeight, outU, halfWidth, halfWidth, halfHeight,
                       libyuv::kFilterBox);
    libyuv::ScalePlane(v, pitchV, chromaWidth, chromaHeight, outV, halfWidth, halfWidth, halfHeight,
                       libyuv::kFilterBox);
  };
  const auto convertRows = [&](int first, int count) {  // first: even
    libyuv::I420ToARGBMatrix(outY + std::size_t(first) * scaledWidth, scaledWidth,
                             outU + std::size_t(first / 2) * halfWidth, halfWidth,
                             outV + std::size_t(first / 2) * halfWidth, halfWidth,
                             target + std::size_t(first) * stride, stride, matrix, fit.width, count);
  };
  std::thread helper;
  if (split) helper = std::thread(scaleChroma);
  libyuv::ScalePlane(y, pitchY, fit.sourceWidth, fit.sourceHeight, outY, scaledWidth, fit.width, fit.height,
                     libyuv::kFilterBox);
  if (!split) {
    scaleChroma();
    convertRows(0, fit.height);
    return;
  }
  helper.join();
  const int half = fit.height / 4 * 2;
  helper = std::thread(convertRows, half, fit.height - half);
  convertRows(0, half);
  helper.join();
}

}  // namespace ixo::gtkhost
