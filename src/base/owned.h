// Single ownership of a C handle that one function frees: Owned<T, free_function>, or
// OwnedHandle<Handle, free_function, empty_value> for a handle whose empty value is not null.
#pragma once

#include <cstddef>
#include <memory>

namespace morvex::base {

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* handle) const {
    Free(handle);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

// A handle whose empty value is Empty() (Windows' INVALID_HANDLE_VALUE), seen by unique_ptr as a
// pointer whose null is that value.
template <class Handle, auto Empty>
class HandleWithEmpty {
 public:
  HandleWithEmpty() = default;
  HandleWithEmpty(std::nullptr_t) {}  // unique_ptr's empty value
  HandleWithEmpty(Handle handle) : handle_(handle) {}
  operator Handle() const { return handle_; }
  explicit operator bool() const { return handle_ != Empty(); }
  friend bool operator==(HandleWithEmpty value, std::nullptr_t) { return !value; }

 private:
  Handle handle_ = Empty();
};

template <class Handle, auto Free, auto Empty>
struct HandleFreer {
  using pointer = HandleWithEmpty<Handle, Empty>;
  void operator()(pointer handle) const { Free(handle); }
};

template <class Handle, auto Free, auto Empty>
using OwnedHandle = std::unique_ptr<Handle, HandleFreer<Handle, Free, Empty>>;

}  // namespace morvex::base
