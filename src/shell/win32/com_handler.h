// The WebView2 callback interfaces (one Invoke method each) implemented by a C++ function.
#pragma once

#include <unknwn.h>

#include <atomic>
#include <functional>

#include "shell/win32/com_ptr.h"

namespace morvex::shell::win32 {

template <class Interface, const IID& iid, class Signature>
class ComHandler;

// COM objects end through Release, never by a delete through the interface, so the interfaces'
// non-virtual destructors are as intended.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

template <class Interface, const IID& iid, class... Args>
class ComHandler<Interface, iid, HRESULT (Interface::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  explicit ComHandler(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      // No exception may cross into the web view's code.
      return E_UNEXPECTED;
    }
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(requested, iid) || IsEqualIID(requested, IID_IUnknown)) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  ~ComHandler() = default;

  std::atomic<ULONG> references_{1};
  Function function_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// make_handler<ICoreWebView2FooEventHandler, IID_ICoreWebView2FooEventHandler>(function)
template <class Interface, const IID& iid, class Function>
ComPtr<Interface> make_handler(Function function) {
  using Handler = ComHandler<Interface, iid, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new Handler(std::move(function)));
}

}  // namespace morvex::shell::win32
