/*
 * Converts text between UTF-8 and UTF-16 with one call that measures and a second that fills, and
 * copies text into COM memory for out parameters. Both conversions return an empty string for
 * empty input, for input longer than an int can count and for a failed measurement, so a caller
 * cannot tell these apart.
 */
#include "text.h"

#include <cstring>
#include <limits>

namespace standin {

std::wstring to_wide(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  // The explicit length means the view needs no terminator and the result counts none: the two
  // bytes of "é" give 1.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

HRESULT give_text(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // The view carries no terminator, so one more wchar_t is allocated for it; empty text still
  // yields a valid one-character allocation.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

}  // namespace standin
