// The web view's settings, every version of the interface the SDK knows. Each switch the host sets
// is reported to the test.
#pragma once

#include <map>
#include <string>

#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

class Settings final : public ComObject<ICoreWebView2Settings9Stub, IID_ICoreWebView2Settings,
                                        IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3,
                                        IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5,
                                        IID_ICoreWebView2Settings6, IID_ICoreWebView2Settings7,
                                        IID_ICoreWebView2Settings8, IID_ICoreWebView2Settings9> {
 public:
  Settings() = default;

// get_<Name> and put_<Name> of one on/off setting.
#define STANDIN_SWITCH(Name)                                   \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    return get(#Name, value);                                  \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    return put(#Name, value);                                  \
  }

  STANDIN_SWITCH(IsScriptEnabled)
  STANDIN_SWITCH(IsWebMessageEnabled)
  STANDIN_SWITCH(AreDefaultScriptDialogsEnabled)
  STANDIN_SWITCH(IsStatusBarEnabled)
  STANDIN_SWITCH(AreDevToolsEnabled)
  STANDIN_SWITCH(AreDefaultContextMenusEnabled)
  STANDIN_SWITCH(AreHostObjectsAllowed)
  STANDIN_SWITCH(IsZoomControlEnabled)
  STANDIN_SWITCH(IsBuiltInErrorPageEnabled)
  STANDIN_SWITCH(AreBrowserAcceleratorKeysEnabled)
  STANDIN_SWITCH(IsPasswordAutosaveEnabled)
  STANDIN_SWITCH(IsGeneralAutofillEnabled)
  STANDIN_SWITCH(IsPinchZoomEnabled)
  STANDIN_SWITCH(IsSwipeNavigationEnabled)
  STANDIN_SWITCH(IsReputationCheckingRequired)
  STANDIN_SWITCH(IsNonClientRegionSupportEnabled)
#undef STANDIN_SWITCH

 private:
  HRESULT get(const std::string& name, BOOL* value) const;
  HRESULT put(const std::string& name, BOOL value);

  // The runtime's defaults: everything on but the page's own drawing of a title bar.
  std::map<std::string, bool> switches_{{"IsNonClientRegionSupportEnabled", false}};
};

}  // namespace standin
