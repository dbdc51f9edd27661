// IUnknown for the stand-in's objects, and the owner of one COM reference.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <utility>

namespace standin {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns.
  static Ref adopt(T* object) { return Ref(object); }
  // Adds a reference of its own, for an interface that was only lent.
  static Ref retain(T* object) {
    if (object != nullptr) object->AddRef();
    return Ref(object);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Ref& operator=(const Ref& other) {
    if (this != &other) *this = retain(other.object_);
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }

  // Hands a new reference to a caller's out parameter.
  template <class U>
  HRESULT give(U** out) const {
    if (out == nullptr) return E_POINTER;
    *out = object_;
    if (object_ != nullptr) object_->AddRef();
    return S_OK;
  }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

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
