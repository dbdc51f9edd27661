// The CoTaskMemAlloc'ed strings WebView2 hands to its callers.
#pragma once

#include <windows.h>
// objbase.h wants the declarations of windows.h first.
#include <objbase.h>

#include <string>
#include <string_view>

#include "base/wide_text_win32.h"

namespace standin {

// A copy of the text for an out parameter that the caller frees with CoTaskMemFree.
HRESULT give_text(std::wstring_view text, LPWSTR* out);

// The text of an LPCWSTR argument, empty for null.
inline std::wstring argument_text(LPCWSTR text) {
  return text != nullptr ? text : L"";
}

}  // namespace standin
