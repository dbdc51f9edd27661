// The WebView2 callback interfaces (one Invoke method each) implemented by a C++ function.
#pragma once

#include <unknwn.h>

#include <functional>
#include <utility>

#include "base/com_object_win32.h"
#include "shell/win32/com_ptr.h"

namespace morvex::shell::win32 {

template <class Interface, const IID& iid, class Signature>
class ComHandler;

template <class Interface, const IID& iid, class... Args>
class ComHandler<Interface, iid, HRESULT (Interface::*)(Args...)> final
    : public base::ComObject<Interface, iid> {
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

 private:
  ~ComHandler() override = default;

  Function function_;
};

// make_handler<ICoreWebView2FooEventHandler, IID_ICoreWebView2FooEventHandler>(function)
template <class Interface, const IID& iid, class Function>
ComPtr<Interface> make_handler(Function function) {
  using Handler = ComHandler<Interface, iid, decltype(&Interface::Invoke)>;
  return ComPtr<Interface>::adopt(new Handler(std::move(function)));
}

}  // namespace morvex::shell::win32
