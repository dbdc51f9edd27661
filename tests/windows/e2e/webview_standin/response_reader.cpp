/*
 * Turns the host's response object into the JSON record that WebView::request merges into its
 * report. Status, reason and body come through the COM getters, the headers from the concrete
 * class as raw text. The body is read to its end, and only its length and digest go into the
 * record.
 */
#include "tests/windows/e2e/webview_standin/response_reader.h"

#include <string>
#include <string_view>

#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/sha256.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/web_resource.h"

namespace standin {
namespace {

// "Name: value" lines, in the order the host wrote them.
Json parse_headers(std::wstring_view headers) {
  // An array of pairs keeps both the order and repeated names: "A: 1\r\nA: 2" becomes
  // [["A","1"],["A","2"]].
  Json parsed = Json::array();
  while (!headers.empty()) {
    const std::size_t end = headers.find(L'\n');
    std::wstring_view line = headers.substr(0, end);
    // Without a further newline the line above took all that was left, and emptying headers ends
    // the loop.
    headers = end == std::wstring_view::npos ? std::wstring_view() : headers.substr(end + 1);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(L':');
    std::wstring_view value =
        colon == std::wstring_view::npos ? std::wstring_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ')
      value.remove_prefix(1);
    // A line without a colon becomes a name with an empty value, since substr(0, npos) takes the
    // whole line.
    parsed.push_back({morvex::base::to_utf8(line.substr(0, colon)), morvex::base::to_utf8(value)});
  }
  return parsed;
}

// Reads on from where the stream stands, without seeking, and leaves it at its end.
std::string read_stream(IStream* stream) {
  std::string body;
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT read = stream->Read(buffer, sizeof buffer, &got);
    // Appended before the result is judged, because a last, short read may return S_FALSE along
    // with data.
    body.append(buffer, got);
    if (FAILED(read) || got == 0 || read == S_FALSE) return body;
  }
}

}  // namespace

Json read_response(ICoreWebView2WebResourceResponse* response) {
  Json read;
  int status = 0;
  response->get_StatusCode(&status);
  read["status"] = status;
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason)) && reason != nullptr) {
    read["reason"] = morvex::base::to_utf8(reason);
    CoTaskMemFree(reason);
  }
  // Only the environment's own responses reach here; another object's headers are unknown.
  const auto* built = dynamic_cast<const WebResourceResponse*>(response);
  read["headers"] = built != nullptr ? parse_headers(built->headers()) : Json();
  IStream* raw = nullptr;
  // get_Content hands over a reference of its own, so it is adopted; retaining it again would leak
  // the stream.
  const auto content =
      SUCCEEDED(response->get_Content(&raw)) ? Ref<IStream>::adopt(raw) : Ref<IStream>();
  const std::string body = content ? read_stream(content.get()) : std::string();
  read["bytes"] = body.size();
  read["sha256"] = sha256_hex(body);
  return read;
}

}  // namespace standin
