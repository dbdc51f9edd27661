// The stand-in's COM objects and the owner of one COM reference.
#pragma once

#include <unknwn.h>

#include "base/com_object_win32.h"
#include "base/shared_ref.h"

namespace standin {

template <class T>
using Ref = morvex::base::SelfCountedRef<T>;

// Hands a new reference to a caller's out parameter.
template <class T, class U>
HRESULT give(const Ref<T>& object, U** out) {
  if (out == nullptr) return E_POINTER;
  *out = object.share();
  return S_OK;
}

using morvex::base::ComObject;

// new T(...) as the one reference the result owns.
template <class T, class... Args>
Ref<T> make_object(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace standin
