// MemStream: the read-only IStream over a byte string that carries every response body the
// shell hands to WebView2 (UI files and page-relay answers). The reference count is atomic
// (ComObject: WebView2 may read and release from its own threads); the bytes never change.
#pragma once
#include <windows.h>
#include <objidl.h>

#include <string>

#include "platform/windows/com_win.h"

namespace ixo::winhost {

class MemStream final : public ComObject<MemStream, IStream> {
 public:
  // Takes the bytes over; the count starts at 1 (the maker's reference).
  explicit MemStream(std::string data) : data_(std::move(data)) {}
  bool answers(REFIID iid) const { return IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream); }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  friend class ComObject<MemStream, IStream>;
  ~MemStream() = default;

  const std::string data_;
  LONGLONG position_ = 0;
};

}  // namespace ixo::winhost
