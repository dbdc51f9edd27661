// Writes a property's value to its out parameter.
#pragma once

#include <windows.h>

namespace standin {

template <class T, class U>
HRESULT give_value(U value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

}  // namespace standin
