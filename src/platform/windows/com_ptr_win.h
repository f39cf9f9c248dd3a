// ComPtr<T>: owns one reference to a COM object and releases it when it goes; copies add a
// reference, moves hand it on. query() asks for another interface of the same object.
#pragma once
#include <windows.h>
#include <unknwn.h>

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

}  // namespace ixo::winhost
