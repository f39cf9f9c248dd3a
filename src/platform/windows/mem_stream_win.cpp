/*
 * Serves a fixed byte string through one read position, which Read advances and Seek sets.
 */
#include "platform/windows/mem_stream_win.h"

#include <cstring>

namespace ixo::winhost {

HRESULT MemStream::Read(void* buffer, ULONG count, ULONG* read) {
  const auto size = static_cast<LONGLONG>(data_.size());
  // Seek may leave the position past the end; nothing is left to read then. With 10 bytes,
  // position 8 and count 4, n is 2, the position becomes 10 and the short read returns S_FALSE.
  const LONGLONG left = position_ < size ? size - position_ : 0;
  const ULONG n = static_cast<ULONG>(left < count ? left : count);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  if (read) *read = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT MemStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  // The end is the starting base; the other two origins replace it.
  LONGLONG base = static_cast<LONGLONG>(data_.size());
  if (origin == STREAM_SEEK_SET) base = 0;
  if (origin == STREAM_SEEK_CUR) base = position_;
  LONGLONG next = 0;
  // A position out of the signed 64-bit range is refused like a negative one.
  if (__builtin_add_overflow(base, move.QuadPart, &next) || next < 0) return STG_E_INVALIDFUNCTION;
  position_ = next;
  if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(next);
  return S_OK;
}

HRESULT MemStream::Stat(STATSTG* statistics, DWORD) {
  if (!statistics) return STG_E_INVALIDPOINTER;
  std::memset(statistics, 0, sizeof *statistics);
  statistics->type = STGTY_STREAM;
  statistics->cbSize.QuadPart = data_.size();
  return S_OK;
}

}  // namespace ixo::winhost
