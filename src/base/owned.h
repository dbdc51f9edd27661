// Single ownership of a C handle that one function frees: Owned<T, free_function>.
#pragma once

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

}  // namespace morvex::base
