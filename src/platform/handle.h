#pragma once

#include <utility>

namespace pondrel::platform {

// Owns one resource of the system (a descriptor, a folder stream): `Release` runs once on a
// value other than `Invalid` when the handle lets go of it.
template <class T, auto Release, T Invalid = T{}>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) : value_(value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, Invalid)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.value_, Invalid));
    }
    return *this;
  }
  ~Handle() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid; }
  T release() { return std::exchange(value_, Invalid); }
  void reset(T value = Invalid) {
    if (value_ != Invalid) {
      Release(value_);
    }
    value_ = value;
  }

 private:
  T value_ = Invalid;
};

}  // namespace pondrel::platform
