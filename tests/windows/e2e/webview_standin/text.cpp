/*
 * Copies text into memory that the caller owns.
 */
#include "tests/windows/e2e/webview_standin/text.h"

#include <cstring>

namespace standin {

HRESULT give_text(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // The view need not end in a null, so room for one is added: "abc" takes 4 * 2 = 8 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

}  // namespace standin
