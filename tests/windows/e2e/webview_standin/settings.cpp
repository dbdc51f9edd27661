/*
 * Stores each setting under its property name, as the header's macro spells it, and reports every
 * write to the test.
 */
#include "tests/windows/e2e/webview_standin/settings.h"

#include "tests/windows/e2e/webview_standin/control_channel.h"

namespace standin {

HRESULT Settings::get(const std::string& name, BOOL* value) const {
  if (value == nullptr) return E_POINTER;
  // A name missing from the map reads as on.
  const auto found = switches_.find(name);
  *value = found == switches_.end() || found->second ? TRUE : FALSE;
  return S_OK;
}

HRESULT Settings::put(const std::string& name, BOOL value) {
  switches_[name] = value != FALSE;
  report({{"type", "setting"}, {"name", name}, {"value", value != FALSE}});
  return S_OK;
}

}  // namespace standin
