// UTF-8 and UTF-16 text, and the CoTaskMemAlloc'ed strings WebView2 hands to its callers.
#pragma once

#include <windows.h>
// objbase.h wants the declarations of windows.h first.
#include <objbase.h>

#include <string>
#include <string_view>

namespace standin {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

// A copy of the text for an out parameter that the caller frees with CoTaskMemFree.
HRESULT give_text(std::wstring_view text, LPWSTR* out);

// The text of an LPCWSTR argument, empty for null.
inline std::wstring argument_text(LPCWSTR text) {
  return text != nullptr ? text : L"";
}

}  // namespace standin
