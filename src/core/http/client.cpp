#include "core/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "core/http/curl_runtime.h"
#include "core/http/proxy_authentication.h"
#include "core/http/proxy_environment.h"
#include "core/http/reason_phrases.h"
#include "core/http/system_proxy.h"
#include "core/http/transfer.h"
#include "core/http/trusted_roots.h"

namespace morvex::core {
namespace {

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kBodyError = "request or response body error";
constexpr std::string_view kDecodeError = "error decoding response body";

std::string send_failure_text(std::string_view url) {
  return "error sending request for url (" + std::string(url) + ")";
}

Deadline earliest(Deadline deadline, std::optional<Deadline> other) {
  return other ? std::min(deadline, *other) : deadline;
}

// A C0 control character, DEL, or a C1 control character (U+0080 to U+009F).
bool is_control(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// Control characters and bytes that are not part of valid UTF-8 are shown as \xNN, so that a
// server's phrase cannot put either into a text meant for the user; other text is kept as sent.
std::string printable(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  while (!text.empty()) {
    const std::size_t length = base::utf8_character_length(text);
    // An invalid sequence is escaped one byte at a time, a control character as a whole.
    const std::string_view character = text.substr(0, std::max<std::size_t>(length, 1));
    if (length > 0 && !is_control(character)) {
      shown += character;
    } else {
      for (const char c : character) {
        const auto byte = static_cast<unsigned char>(c);
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0f];
      }
    }
    text.remove_prefix(character.size());
  }
  return shown;
}

std::string reason_phrase(int status, std::string_view server_reason) {
  const std::string_view standard = standard_reason_phrase(status);
  if (server_reason.empty() || server_reason == standard) return std::string(standard);
  return printable(server_reason);
}

// A broken connection of any kind (closed early, reset, TLS failure, time-out) is a body error.
// The OS error behind a failed receive is not reported: libcurl overwrites it while it tears the
// connection down, so it would often name the wrong cause.
std::string body_failure_text(const Transfer& transfer) {
  switch (transfer.result()) {
    case CURLE_BAD_CONTENT_ENCODING:
      return std::string(kDecodeError);
    case CURLE_RECV_ERROR:
      // libcurl reports malformed chunked framing as a plain receive error; only its message,
      // which names the chunk, tells the two apart.
      if (std::strstr(transfer.error_detail(), "chunk") != nullptr) {
        return std::string(kDecodeError);
      }
      break;
    default:
      break;
  }
  return std::string(kBodyError);
}

}  // namespace

struct HttpClient::State {
  std::shared_ptr<ConnectionPool> pool;
  ClientLimits limits;
  std::optional<std::string> trusted_roots_pem;  // nullopt: the system's roots
  ProxySettings proxy;
  std::optional<SystemProxy> system_proxy;  // only when no proxy variable is set

  // The proxy for one address: the variables', else the system's; empty to go direct.
  std::string proxy_for(std::string_view url) {
    if (!system_proxy) return proxy.proxy;
    return system_proxy->proxy_for(url);
  }

  // Every setting of a request but its callbacks. False when libcurl refused one.
  bool configure(CURL* easy, std::string_view url, const std::string& proxy_address,
                 CurlHeaderList& headers, std::span<const std::string> extra_headers = {}) const {
    const std::string address(url);
    headers.reset(curl_slist_append(nullptr, "Accept: */*"));
    if (!headers) return false;
    for (const std::string& line : extra_headers) {
      if (!curl_slist_append(headers.get(), line.c_str())) return false;
    }
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    // A TLS backend without CA folders (Schannel) refuses the option, and has no default folder
    // that would need clearing.
    const auto clear_ca_folder = [&](CURLoption option) {
      const CURLcode result = curl_easy_setopt(easy, option, static_cast<const char*>(nullptr));
      ok = ok && (result == CURLE_OK || result == CURLE_NOT_BUILT_IN);
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSL_ENABLE_ALPN, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Schannel (Windows) fails a handshake when no revocation server answers: behind a filtering
    // network, or for a root without one. A certificate known to be revoked still fails. The
    // other TLS backends ignore the option.
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    set(CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    // No Accept-Encoding is sent (CURLOPT_ACCEPT_ENCODING stays unset) and nothing is decoded.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_PROXY, proxy_address.c_str());
    set(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    set(CURLOPT_HTTPPROXYTUNNEL, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // libcurl takes the credentials from the proxy address and decodes their percent-encoding.
    const ProxyAuthentication authentication =
        proxy_authentication(proxy_has_credentials(proxy_address));
    set(CURLOPT_PROXYAUTH, static_cast<long>(authentication.methods));
    if (authentication.as_signed_in_user) set(CURLOPT_PROXYUSERPWD, ":");
    if (trusted_roots_pem) {
      // Exactly these roots, for the server and for an HTTPS proxy alike.
      curl_blob roots{const_cast<char*>(trusted_roots_pem->data()), trusted_roots_pem->size(),
                      CURL_BLOB_COPY};
      set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      clear_ca_folder(CURLOPT_CAPATH);
      set(CURLOPT_CAINFO_BLOB, &roots);
      set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
      clear_ca_folder(CURLOPT_PROXY_CAPATH);
      set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    }
    return ok;
  }
};

struct HttpResponse::State {
  std::unique_ptr<Transfer> transfer;
  std::string url;
  std::string reason;
  std::chrono::milliseconds request_timeout;
  std::optional<Deadline> whole_request_deadline;
  std::optional<std::string> failure;  // once a read failed, every later read fails alike
  bool connection_broken = false;
};

HttpResponse::HttpResponse(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const {
  return state_->transfer->status();
}
const std::string& HttpResponse::reason() const {
  return state_->reason;
}
const std::string& HttpResponse::url() const {
  return state_->url;
}
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return state_->transfer->header(name);
}
bool HttpResponse::connection_broken() const {
  return state_->connection_broken;
}

std::expected<std::size_t, std::string> HttpResponse::read(std::span<std::byte> buffer) {
  if (state_->failure) return std::unexpected(*state_->failure);
  if (buffer.empty()) return 0;
  Transfer& transfer = *state_->transfer;
  const Deadline deadline = earliest(std::chrono::steady_clock::now() + state_->request_timeout,
                                     state_->whole_request_deadline);
  switch (transfer.wait_for_body(buffer, deadline)) {
    case Transfer::Wait::ready:
      return transfer.bytes_read();
    case Transfer::Wait::finished:
      if (transfer.result() == CURLE_OK) return 0;
      state_->failure = body_failure_text(transfer);
      state_->connection_broken = *state_->failure == kBodyError;
      break;
    case Transfer::Wait::timed_out:
      transfer.abandon(CURLE_OPERATION_TIMEDOUT);
      state_->failure = std::string(kBodyError);
      state_->connection_broken = true;
      break;
  }
  return std::unexpected(*state_->failure);
}

std::optional<std::string> status_failure_text(const HttpResponse& response) {
  const int status = response.status();
  if (status < 400 || status > 599) return std::nullopt;
  const std::string_view kind = status < 500 ? "client" : "server";
  std::string code = std::to_string(status);
  if (!response.reason().empty()) code += " " + response.reason();
  return "HTTP status " + std::string(kind) + " error (" + code + ") for url (" + response.url() +
         ")";
}

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, std::string> HttpClient::create(ClientLimits limits) {
  const auto builder_error = std::unexpected(std::string(kBuilderError));
  if (!prepare_curl_runtime()) return builder_error;
  auto roots = trusted_roots_from_environment();
  if (!roots) return builder_error;
  auto pool = std::make_shared<ConnectionPool>(ConnectionPool{CurlMulti(curl_multi_init())});
  if (!pool->multi) return builder_error;
  auto state = std::make_unique<State>(
      State{std::move(pool), limits, std::move(*roots), proxy_from_environment(), std::nullopt});
  if (state->proxy.proxy.empty()) state->system_proxy = SystemProxy::of_current_user();
  // A request that libcurl refuses to set up means this libcurl cannot give the guarantees the
  // client promises (for instance no CA blobs): find out now rather than per request.
  CurlEasy probe(curl_easy_init());
  CurlHeaderList probe_headers;
  if (!probe ||
      !state->configure(probe.get(), "https://localhost/", state->proxy.proxy, probe_headers)) {
    return builder_error;
  }
  return HttpClient(std::move(state));
}

std::expected<HttpResponse, std::string> HttpClient::get(
    std::string_view url, std::optional<std::chrono::milliseconds> whole_request_limit,
    std::span<const std::string> extra_headers) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<Deadline> whole_request_deadline;
  if (whole_request_limit) whole_request_deadline = start + *whole_request_limit;

  CurlEasy easy(curl_easy_init());
  CurlHeaderList headers;
  if (!easy ||
      !state_->configure(easy.get(), url, state_->proxy_for(url), headers, extra_headers)) {
    return std::unexpected(send_failure_text(url));
  }
  auto transfer = std::make_unique<Transfer>(state_->pool, std::move(easy), std::move(headers));
  const Deadline head_deadline =
      earliest(start + state_->limits.request_timeout, whole_request_deadline);
  if (transfer->wait_for_head(head_deadline) != Transfer::Wait::ready) {
    return std::unexpected(send_failure_text(url));
  }
  std::string reason = reason_phrase(transfer->status(), transfer->server_reason());
  return HttpResponse(std::make_unique<HttpResponse::State>(HttpResponse::State{
      std::move(transfer), std::string(url), std::move(reason), state_->limits.request_timeout,
      whole_request_deadline, std::nullopt, false}));
}

}  // namespace morvex::core
