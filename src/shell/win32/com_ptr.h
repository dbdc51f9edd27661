// Owns one reference of a COM interface.
#pragma once

#include <unknwn.h>

#include <utility>

namespace morvex::shell::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller owns, as an out parameter or a factory hands it over.
  static ComPtr adopt(T* object) { return ComPtr(object); }
  // Adds a reference of its own, for an interface that was only lent (an event's argument).
  static ComPtr retain(T* object) {
    if (object != nullptr) object->AddRef();
    return ComPtr(object);
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) *this = retain(other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // For an out parameter: drops what is held and lets the callee fill in a new reference.
  T** put() {
    reset();
    return &object_;
  }

  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }

  // The same object through another of its interfaces; empty when it has no such interface.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (object_ != nullptr) {
      object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    }
    return other;
  }

 private:
  explicit ComPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace morvex::shell::win32
