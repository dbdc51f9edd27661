// Shared ownership of a reference-counted object: SharedRef<T, add_reference, drop_reference>.
#pragma once

#include <utility>

namespace morvex::base {

template <class T, auto AddReference, auto DropReference>
class SharedRef {
 public:
  SharedRef() = default;
  // Takes over a reference the caller owns (an out parameter, a factory's or a "transfer full"
  // result).
  static SharedRef adopt(T* object) { return SharedRef(object); }
  // Adds a reference of its own, for an object that was only lent (an event's argument).
  static SharedRef retain(T* object) {
    if (object != nullptr) AddReference(object);
    return SharedRef(object);
  }
  SharedRef(SharedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  SharedRef& operator=(SharedRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  SharedRef(const SharedRef& other) : object_(other.object_) {
    if (object_ != nullptr) AddReference(object_);
  }
  SharedRef& operator=(const SharedRef& other) {
    if (this != &other) *this = retain(other.object_);
    return *this;
  }
  ~SharedRef() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // For an out parameter: drops what is held and lets the callee fill in a new reference.
  T** put() {
    reset();
    return &object_;
  }

  // A new reference for a caller that will drop it itself.
  T* share() const {
    if (object_ != nullptr) AddReference(object_);
    return object_;
  }

  void reset() {
    if (object_ != nullptr) DropReference(std::exchange(object_, nullptr));
  }

 private:
  explicit SharedRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Objects that count their own references through AddRef and Release members (COM's IUnknown).
template <class T>
void add_member_reference(T* object) {
  object->AddRef();
}
template <class T>
void drop_member_reference(T* object) {
  object->Release();
}
template <class T>
using SelfCountedRef = SharedRef<T, add_member_reference<T>, drop_member_reference<T>>;

}  // namespace morvex::base
