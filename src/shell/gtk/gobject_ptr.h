#pragma once

#include <glib-object.h>

#include <utility>

#include "platform/handle.h"
#include "platform/linux/gio_handles.h"

namespace pondrel::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own.
  static GObjectPtr ref(T* object) {
    if (object != nullptr) {
      g_object_ref(object);
    }
    return GObjectPtr(object);
  }
  GObjectPtr(const GObjectPtr& other) : GObjectPtr(ref(other.object_).release()) {}
  GObjectPtr& operator=(const GObjectPtr& other) {
    if (this != &other) {
      reset(ref(other.object_).release());
    }
    return *this;
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.object_, nullptr));
    }
    return *this;
  }
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* release() { return std::exchange(object_, nullptr); }
  void reset(T* object = nullptr) {
    if (object_ != nullptr) {
      g_object_unref(object_);
    }
    object_ = object;
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

inline void unref_gbytes(GBytes* b) {
  g_bytes_unref(b);
}

// The platform's owners of what GLib hands out; a string GLib allocated is a GCharPtr.
using GCharPtr = platform::gio::Text;
using GErrorPtr = platform::gio::Error;
using GVariantPtr = platform::gio::Variant;
using GBytesPtr = platform::Handle<GBytes*, unref_gbytes>;

}  // namespace pondrel::gtk
