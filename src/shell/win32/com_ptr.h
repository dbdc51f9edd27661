// Owns one reference of a COM interface.
#pragma once

#include <unknwn.h>

#include "base/shared_ref.h"

namespace morvex::shell::win32 {

template <class T>
using ComPtr = base::SelfCountedRef<T>;

// The same object through another of its interfaces; empty when it has no such interface.
template <class U, class T>
ComPtr<U> query(const ComPtr<T>& object, const IID& iid) {
  ComPtr<U> other;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
  return other;
}

}  // namespace morvex::shell::win32
