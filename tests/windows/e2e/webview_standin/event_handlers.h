// The handlers registered for one event of a WebView2 object, raised in registration order.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/windows/e2e/webview_standin/com_object.h"

namespace standin {

template <class Handler>
class EventHandlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    token->value = next_token_++;
    handlers_.emplace_back(token->value, Ref<Handler>::retain(handler));
    return S_OK;
  }

  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }

  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) const {
    // A handler may add or remove handlers while it runs.
    const auto snapshot = handlers_;
    for (const auto& [token, handler] : snapshot)
      handler->Invoke(sender, args);
  }

 private:
  std::vector<std::pair<std::int64_t, Ref<Handler>>> handlers_;
  std::int64_t next_token_ = 1;
};

}  // namespace standin
