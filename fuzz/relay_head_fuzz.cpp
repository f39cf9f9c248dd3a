// The video relay's reading of a request head: any bytes, no crash, and what it finds lies
// inside the head and carries no line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay/video_request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const ixo::VideoRequestHead parsed = ixo::parseVideoRequestHead(head);
  if (parsed.method.size() + parsed.target.size() >= size + (parsed.valid ? 0 : 1) || parsed.range.size() > size)
    std::abort();
  if (parsed.range.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) std::abort();
  if (!parsed.valid && !(parsed.method.empty() && parsed.target.empty())) std::abort();
  const int id = ixo::relayIdFromTarget(parsed.target);
  if (id != -1 && parsed.target.rfind("/r/", 0) != 0) std::abort();
  return 0;
}
