// GRef<T>: owns one reference to a GObject and drops it when it goes; copies add a reference,
// moves hand it on.
#pragma once
#include <glib-object.h>

#include <utility>

namespace ixo::gtkhost {

template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller holds (a new object, or one ref-sunk).
  static GRef adopt(T* object) {
    GRef holder;
    holder.object_ = object;
    return holder;
  }
  // Takes a reference of its own (an object a signal lends).
  static GRef share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  GRef(const GRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(object_);
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace ixo::gtkhost
