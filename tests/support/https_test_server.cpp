/*
 * Serves scripted HTTP/1.1 replies over TLS and keeps counts that tests can check. The loopback
 * server passes each connection to serve_connection(); converse() does the handshake, then loops
 * through read_request(), record(), answer() and send() until a reply or the client ends the
 * connection. The resulting Ending decides how the socket goes down. Routes and recorded state
 * have separate mutexes, and the byte and connection counters are atomics, so tests can read and
 * change things while connections are being served.
 */
#include "tests/support/https_test_server.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "base/ascii_text.h"
#include "core/http/reason_phrases.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_socket.h"
#include "tools/pki/openssl_handles.h"

namespace morvex::test {
namespace {

// Bounds what a client can make the server buffer while no blank line arrives.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// What the client negotiated in the TLS handshake; filled in by the ALPN callback.
struct HandshakeInfo {
  std::vector<std::string> alpn_offered;
};

// The offer is a run of names, each behind a length byte: 2 "h2" 8 "http/1.1" takes 3 + 9 = 12
// bytes. The walk goes on after a match so that the whole offer is recorded. Without a match the
// handshake continues with no protocol agreed.
int select_alpn(SSL* ssl, const unsigned char** out, unsigned char* out_length,
                const unsigned char* in, unsigned int in_length, void*) {
  auto* info = static_cast<HandshakeInfo*>(SSL_get_app_data(ssl));
  int result = SSL_TLSEXT_ERR_NOACK;
  for (unsigned int at = 0; at < in_length;) {
    const unsigned int length = in[at];
    // A length that runs past the end of the list stops the walk; the names before it stay
    // recorded.
    if (at + 1 + length > in_length) break;
    std::string protocol(reinterpret_cast<const char*>(in + at + 1), length);
    // The output points into the client's own list, which OpenSSL permits, so nothing has to be
    // kept alive for it.
    if (protocol == "http/1.1" && result != SSL_TLSEXT_ERR_OK) {
      *out = in + at + 1;
      *out_length = static_cast<unsigned char>(length);
      result = SSL_TLSEXT_ERR_OK;
    }
    info->alpn_offered.push_back(std::move(protocol));
    at += 1 + length;
  }
  return result;
}

pki::SslCtxPtr make_server_context(const ServerCertificate& certificate) {
  pki::SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context ||
      SSL_CTX_use_certificate_chain_file(context.get(), certificate.certificate_file.c_str()) !=
          1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), certificate.key_file.c_str(), SSL_FILETYPE_PEM) !=
          1) {
    // OpenSSL's error queue belongs to the thread, so leftovers could confuse a later SSL call
    // made on it.
    ERR_clear_error();
    throw std::runtime_error("test server: TLS context");
  }
  SSL_CTX_set_alpn_select_cb(context.get(), select_alpn, nullptr);
  return context;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (SSL_write_ex(ssl, bytes.data(), bytes.size(), &written) != 1) {
      ERR_clear_error();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Expects each line with its CRLF. In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target
// is the 6 - 3 - 1 = 2 characters "/a". A header line without a colon rejects the whole request.
std::optional<RecordedRequest> parse_request_head(std::string_view head) {
  RecordedRequest request;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const std::size_t first_space = line.find(' ');
  const std::size_t second_space = line.rfind(' ');
  // With no space both positions are npos, and with a single space they are equal; either way
  // there are not three parts.
  if (first_space == std::string_view::npos || second_space == first_space) return std::nullopt;
  request.method = line.substr(0, first_space);
  request.target = line.substr(first_space + 1, second_space - first_space - 1);
  request.version = line.substr(second_space + 1);
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view field = head.substr(at, end - at);
    at = end == std::string_view::npos ? head.size() : end + 2;
    if (field.empty()) break;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    request.headers.push_back({std::string(field.substr(0, colon)), std::string(value)});
  }
  return request;
}

// How a connection goes on or ends: close sends a TLS close notification first, drop leaves it out
// so that the client sees a truncated session, and reset goes through abort_connection().
enum class Ending { keep_alive, close, drop, reset };

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const Header& header : headers) {
    if (base::equal_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// Members are initialised in the order they are declared, so the certificate exists before the
// context that loads it, and the server that starts using both comes last.
struct HttpsTestServer::Impl {
  explicit Impl(Options options)
      : certificate((options.issuer != nullptr ? *options.issuer : TestPki::shared())
                        .issue(options.certificate_names)),
        context(make_server_context(certificate)),
        server(
            [this](base::UniqueFd fd, std::uint64_t id) { serve_connection(std::move(fd), id); }) {}

  void serve_connection(base::UniqueFd fd, std::uint64_t id) {
    server.registry().add(fd.get());
    Ending ending = converse(fd.get(), id);
    // The descriptor leaves the registry before it is aborted or closed, so the registry never
    // keeps a number that the system may have given to another socket.
    server.registry().remove(fd.get());
    if (ending == Ending::reset) abort_connection(std::move(fd));
    ++ended;
  }

  // Runs the TLS session on fd until the connection ends; the caller closes the socket.
  Ending converse(int fd, std::uint64_t id) {
    pki::SslPtr ssl(SSL_new(context.get()));
    HandshakeInfo handshake;
    // The ALPN callback finds this object through the SSL handle while SSL_accept() runs, so it
    // must be attached before the handshake.
    SSL_set_app_data(ssl.get(), &handshake);
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
      ERR_clear_error();
      return Ending::drop;
    }
    const unsigned char* selected = nullptr;
    unsigned int selected_length = 0;
    SSL_get0_alpn_selected(ssl.get(), &selected, &selected_length);
    const std::string alpn_selected(reinterpret_cast<const char*>(selected), selected_length);

    // Holds bytes read past the current request head, so that requests sent back to back are
    // answered in turn.
    std::string pending;
    Ending ending = Ending::keep_alive;
    while (ending == Ending::keep_alive) {
      std::optional<RecordedRequest> request = read_request(ssl.get(), pending);
      // Leaving here, before begin_request(), keeps the in-flight count balanced.
      if (!request) return Ending::drop;
      request->connection = id;
      request->alpn_offered = handshake.alpn_offered;
      request->alpn_selected = alpn_selected;
      // Recorded before the handler runs, so a handler that looks at requests() finds its own
      // request there.
      record(*request);
      begin_request();
      Reply reply = answer(*request);
      ending = send(ssl.get(), fd, reply);
      // The client's wish to close counts only if the reply has not already ended the connection.
      if (ending == Ending::keep_alive) {
        const auto connection = request->header("Connection");
        if (connection && base::equal_ignoring_case(*connection, "close")) ending = Ending::close;
      }
      end_request();
    }
    if (ending == Ending::close) SSL_shutdown(ssl.get());
    ERR_clear_error();
    return ending;
  }

  std::optional<RecordedRequest> read_request(SSL* ssl, std::string& pending) {
    std::size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      // Applies only while no full head is pending; one read may take the size past the limit by
      // up to 4096 bytes.
      if (pending.size() > kMaxRequestHead) return std::nullopt;
      char buffer[4096];
      std::size_t received = 0;
      if (SSL_read_ex(ssl, buffer, sizeof buffer, &received) != 1) {
        ERR_clear_error();
        return std::nullopt;
      }
      pending.append(buffer, received);
    }
    // The two extra characters keep the last line's CRLF but not the blank line. For "GET /
    // HTTP/1.1" with no headers, head_end is 14: 16 characters are parsed and 18 are erased below.
    std::optional<RecordedRequest> request = parse_request_head(pending.substr(0, head_end + 2));
    // Requests carry no body here: the clients under test only send GET.
    pending.erase(0, head_end + 4);
    return request;
  }

  Reply answer(const RecordedRequest& request) {
    Handler handler;
    {
      // The handler is copied under the lock and called outside it, so it may block or add routes
      // without holding up other connections.
      std::lock_guard lock(routes_mutex);
      const auto found = routes.find(request.target);
      handler = found != routes.end() ? found->second : fallback;
    }
    // A throwing handler becomes a 500 reply, so its exception does not leave the connection's
    // thread. A target with neither route nor fallback has an empty handler and gets 404.
    try {
      return handler ? handler(request) : Reply::text(404, "not found\n");
    } catch (...) {
      return Reply::text(500, "the test handler threw\n");
    }
  }

  // Plays the script in a fixed order: interim bytes, delay, stall, then either the raw bytes
  // alone or head, body and cut. A failed write at any stage gives drop.
  Ending send(SSL* ssl, int fd, const Reply& reply) {
    if (reply.interim && !write_all(ssl, *reply.interim)) return Ending::drop;
    // The wait goes through the server's stop object instead of a plain sleep, so that shutdown
    // need not sit out the delay.
    if (reply.delay.count() > 0 && server.stop().wait_for(reply.delay)) return Ending::drop;
    if (reply.stall_before_head) {
      server.stop().wait_readable(fd);
      return Ending::drop;
    }
    // Raw bytes replace head and body. Their framing is unknown here, so the connection cannot be
    // reused after them.
    if (reply.raw) return write_all(ssl, *reply.raw) ? Ending::close : Ending::drop;

    const std::optional<std::uint64_t> size = reply.body.size();
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " +
        reply.reason.value_or(std::string(core::standard_reason_phrase(reply.status))) + "\r\n";
    bool close_after = reply.close_connection || reply.framing == Framing::until_close;
    if (reply.framing == Framing::chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (reply.framing == Framing::content_length) {
      // A declared length wins over the real one: a 10-byte body declared as 20 announces 20. With
      // neither known, only closing the connection can mark the end of the body.
      if (const auto length = reply.declared_length ? reply.declared_length : size) {
        head += "Content-Length: " + std::to_string(*length) + "\r\n";
      } else {
        close_after = true;
      }
    }
    if (close_after) head += "Connection: close\r\n";
    for (const Header& header : reply.headers)
      head += header.name + ": " + header.value + "\r\n";
    head += "\r\n";
    // Set before the first body write: a small buffer makes writes block sooner, which keeps
    // body_sent closer to what the client has read.
    if (reply.send_buffer) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &*reply.send_buffer, sizeof *reply.send_buffer);
    }
    if (!write_all(ssl, head)) return Ending::drop;

    // A cut shortens the body but never lengthens it: with 100 bytes, cut_after 40 sends 40 and
    // cut_after 500 sends 100. A body of unknown size stops at cut_after, or without a cut runs
    // until a write, fill or pause ends it.
    std::optional<std::uint64_t> to_send = size;
    if (reply.cut != Cut::none)
      to_send = std::min(to_send.value_or(reply.cut_after), reply.cut_after);
    // At least one byte, since a chunk size of 0 would leave offset standing still and the loop
    // endless.
    std::vector<char> buffer(std::max<std::size_t>(reply.chunk_size, 1));
    std::uint64_t offset = 0;
    while (!to_send || offset < *to_send) {
      // The last piece is cut to fit: 40 bytes in chunks of 16 go out as 16, 16 and 8.
      const std::size_t count =
          to_send
              ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *to_send - offset))
              : buffer.size();
      const std::span<char> piece(buffer.data(), count);
      try {
        reply.body.fill(offset, piece);
      } catch (...) {
        // The head is already out, so a failing body can no longer become an error status.
        return Ending::drop;
      }
      const std::string_view bytes(piece.data(), piece.size());
      if (reply.framing == Framing::chunked) {
        // The size is in hexadecimal, so 16 bytes are announced as "10". The count is at least 1
        // here; a zero chunk would tell the client that the body is complete.
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", count);
        if (!write_all(ssl, size_line) || !write_all(ssl, bytes) || !write_all(ssl, "\r\n")) {
          return Ending::drop;
        }
      } else if (!write_all(ssl, bytes)) {
        return Ending::drop;
      }
      // Counts body bytes only, after their write succeeded; heads, chunk framing, interim and raw
      // bytes are left out.
      body_sent += count;
      offset += count;
      if (reply.chunk_pause.count() > 0 && server.stop().wait_for(reply.chunk_pause))
        return Ending::drop;
    }

    // A cut leaves before the closing zero chunk, so a chunked body stays visibly incomplete.
    switch (reply.cut) {
      case Cut::stall:
        server.stop().wait_readable(fd);
        return Ending::drop;
      case Cut::drop:
        return Ending::drop;
      case Cut::reset:
        return Ending::reset;
      case Cut::none:
        break;
    }
    if (reply.framing == Framing::chunked && !write_all(ssl, "0\r\n\r\n")) return Ending::drop;
    // A body shorter than its announced length can only end with the connection.
    const bool short_body = reply.declared_length && size && *size < *reply.declared_length;
    return close_after || short_body ? Ending::close : Ending::keep_alive;
  }

  void record(const RecordedRequest& request) {
    std::lock_guard lock(state_mutex);
    recorded.push_back(request);
  }

  // The peak is raised under the same lock as the count, and waiters are woken because
  // wait_for_in_flight() tests that peak.
  void begin_request() {
    std::lock_guard lock(state_mutex);
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    in_flight_changed.notify_all();
  }

  void end_request() {
    std::lock_guard lock(state_mutex);
    --in_flight;
    in_flight_changed.notify_all();
  }

  ServerCertificate certificate;
  pki::SslCtxPtr context;
  // Atomic because connection threads add to them while the accessors read them without a lock.
  std::atomic<std::uint64_t> ended{0};
  std::atomic<std::uint64_t> body_sent{0};

  // Guards routes and fallback, which tests may change while requests are being answered.
  std::mutex routes_mutex;
  std::map<std::string, Handler, std::less<>> routes;
  Handler fallback;

  // Guards the recorded requests and both in-flight numbers.
  mutable std::mutex state_mutex;
  mutable std::condition_variable in_flight_changed;
  std::vector<RecordedRequest> recorded;
  std::size_t in_flight = 0;
  std::size_t max_in_flight = 0;

  // Last: its connections use everything above, so it stops first.
  LoopbackServer server;
};

HttpsTestServer::HttpsTestServer() : HttpsTestServer(Options{}) {}

HttpsTestServer::HttpsTestServer(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpsTestServer::~HttpsTestServer() = default;

std::uint16_t HttpsTestServer::port() const {
  return impl_->server.port();
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->server.port()) + std::string(path);
}

void HttpsTestServer::route(std::string target, Reply reply) {
  // The stored reply is copied for each request, so one script serves any number of them.
  route(std::move(target), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void HttpsTestServer::route(std::string target, Handler handler) {
  std::lock_guard lock(impl_->routes_mutex);
  // A request already being answered keeps the handler it copied; the new one applies from the
  // next lookup.
  impl_->routes.insert_or_assign(std::move(target), std::move(handler));
}

void HttpsTestServer::fallback(Handler handler) {
  std::lock_guard lock(impl_->routes_mutex);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->recorded;
}

std::uint64_t HttpsTestServer::connections() const {
  return impl_->server.accepted();
}

std::uint64_t HttpsTestServer::open_connections() const {
  return impl_->server.accepted() - impl_->ended;
}

std::uint64_t HttpsTestServer::body_bytes_sent() const {
  return impl_->body_sent;
}

std::size_t HttpsTestServer::max_in_flight() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->max_in_flight;
}

bool HttpsTestServer::wait_for_in_flight(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->state_mutex);
  // Tests the peak rather than the current count, so an overlap that is already over still
  // satisfies it. The lock is released while waiting, which lets other requests begin.
  return impl_->in_flight_changed.wait_for(lock, timeout,
                                           [&] { return impl_->max_in_flight >= count; });
}

}  // namespace morvex::test
