// Owns a string that a COM call handed over (CoTaskMemAlloc'ed, the caller frees it).
#pragma once

#include <objbase.h>

#include <string_view>

namespace morvex::shell::win32 {

class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(text_); }

  // For the out parameter.
  wchar_t** put() { return &text_; }
  explicit operator bool() const { return text_ != nullptr; }
  std::wstring_view view() const { return text_ != nullptr ? text_ : L""; }

 private:
  wchar_t* text_ = nullptr;
};

}  // namespace morvex::shell::win32
