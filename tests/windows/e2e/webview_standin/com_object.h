// IUnknown for the stand-in's objects, and the owner of one COM reference.
#pragma once

#include <unknwn.h>

#include <atomic>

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

// COM objects end through Release, never by a delete through an interface, so the interfaces'
// non-virtual destructors are as intended.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Implements IUnknown for an object whose interfaces form one chain (ICoreWebView2Settings9 is
// also ICoreWebView2Settings..8), each of them answered by the listed IIDs.
template <class Interface, const IID&... iids>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(requested, IID_IUnknown) || (IsEqualIID(requested, iids) || ...)) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

#pragma GCC diagnostic pop

// new T(...) as the one reference the result owns.
template <class T, class... Args>
Ref<T> make_object(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace standin
