/*
 * Forwards label and focus calls to the window core, which the header only forward-declares.
 */
#include "shell/window_handle.h"

#include "shell/detail/window_core.h"

namespace morvex::shell {

const std::string& WindowHandle::label() const {
  return window_->label();
}

void WindowHandle::set_focus() const {
  window_->set_focus();
}

}  // namespace morvex::shell
