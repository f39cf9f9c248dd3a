// The two COM helpers of the Windows host:
// - ComPtr<T> owns one reference to a COM object and releases it when it goes; copies add a
//   reference, moves hand it on. query() asks for another interface of the same object.
// - ComObject<Derived, Interface> is the IUnknown part of every object the shell hands out: an
//   atomic count that starts at 1 (the maker's reference) and deletes the object at 0, and a
//   QueryInterface that answers IUnknown and what Derived::answers(iid) accepts.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace ixo::winhost {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT: an empty holder reads naturally as nullptr
  // Takes over a reference the caller already holds (an out parameter a COM call filled).
  static ComPtr adopt(T* object) {
    ComPtr holder;
    holder.object_ = object;
    return holder;
  }
  // Takes a reference of its own (an object a callback lends).
  static ComPtr share(T* object) {
    if (object) object->AddRef();
    return adopt(object);
  }
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }
  // For an out parameter: releases what it held and lends its slot.
  T** put() {
    reset();
    return &object_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

  // The object's interface iid as U; empty when the object does not offer it.
  template <typename U>
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> other;
    if (object_ && FAILED(object_->QueryInterface(iid, other.putVoid()))) other.reset();
    return other;
  }

 private:
  T* object_ = nullptr;
};

template <typename Derived, typename Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || static_cast<const Derived*>(this)->answers(iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;  // only through Release

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace ixo::winhost
