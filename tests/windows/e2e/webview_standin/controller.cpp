#include "tests/windows/e2e/webview_standin/controller.h"

#include <utility>
#include <vector>

#include "tests/windows/e2e/webview_standin/control_channel.h"
#include "tests/windows/e2e/webview_standin/out_value.h"

namespace standin {
namespace {

// Open controllers, oldest first. Only the UI thread touches the list.
std::vector<Controller*>& open_controllers() {
  static std::vector<Controller*> controllers;
  return controllers;
}

}  // namespace

Controller::Controller(HWND parent, std::shared_ptr<BrowserProcess> browser)
    : parent_(parent), browser_(std::move(browser)), web_view_(make_object<WebView>(browser_)) {
  open_controllers().push_back(this);
}

Controller::~Controller() {
  // After Close the entry is already gone and this does nothing; without Close it keeps a dangling
  // pointer out of the list.
  std::erase(open_controllers(), this);
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  return give_value(visible_, visible);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  if (!usable()) return closed_object_error();
  visible_ = visible != FALSE;
  report({{"type", "visible"}, {"value", visible_}});
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  return give_value(bounds_, bounds);
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (!usable()) return closed_object_error();
  bounds_ = bounds;
  report({{"type", "bounds"},
          {"left", bounds.left},
          {"top", bounds.top},
          {"right", bounds.right},
          {"bottom", bounds.bottom}});
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (!usable()) return closed_object_error();
  report({{"type", "focus"}, {"reason", reason}});
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  return usable() ? S_OK : closed_object_error();
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  return give_value(parent_, parent);
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
  if (!usable()) return closed_object_error();
  return give(web_view_, web_view);
}

HRESULT Controller::Close() {
  if (closed_) return S_OK;
  // Set before the web view is closed, so that a nested or repeated Close returns at once and the
  // test gets one closed report.
  closed_ = true;
  web_view_->close();
  std::erase(open_controllers(), this);
  report({{"type", "closed"}});
  return S_OK;
}

Ref<WebView> current_web_view() {
  const auto& controllers = open_controllers();
  if (controllers.empty()) return {};
  // With A opened before B this gives B's web view, and A's once B is closed.
  return controllers.back()->web_view();
}

}  // namespace standin
