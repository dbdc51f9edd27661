#include "tools/dev-server/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ascii_text.h"
#include "core/http/reason_phrases.h"
#include "tools/dev-server/byte_range.h"
#include "tools/dev-server/http_date.h"
#include "tools/dev-server/http_request.h"
#include "tools/pki/openssl_handles.h"

namespace morvex::dev_server {
namespace {

constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kChunkBytes = 64 * 1024;
// A client has this long to send each request head (for the first one: the tunnel request and
// the TLS handshake too), however it spreads the bytes.
constexpr std::chrono::seconds kRequestDeadline{10};
// A response whose client takes no bytes for this long is dropped.
constexpr std::chrono::seconds kSendStall{30};

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or the deadline passes; false on the latter.
bool wait_until_ready(int socket, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{socket, events, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

void log_line(const std::string& line) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::cerr << line << '\n';
}

// The dev server answers only registered codes; "Error" stands in should that ever change.
std::string_view reason_phrase(int status) {
  const std::string_view phrase = core::standard_reason_phrase(status);
  return phrase.empty() ? "Error" : phrase;
}

std::string response_head(int status, std::string_view content_type, std::uint64_t length,
                          bool keep_alive, std::string_view extra_headers = {}) {
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status));
  head += "\r\nDate: " + http_date(std::time(nullptr));
  head += "\r\nServer: morvex-dev-server";
  head += "\r\nContent-Type: " + std::string(content_type);
  head += "\r\nContent-Length: " + std::to_string(length);
  head += "\r\nCache-Control: no-store";
  head += keep_alive ? "\r\nConnection: keep-alive" : "\r\nConnection: close";
  head += "\r\n";
  head += extra_headers;
  head += "\r\n";
  return head;
}

// A short plain-text answer for every status but 200.
std::string error_response(int status, bool keep_alive, std::string_view extra_headers = {}) {
  const std::string body = std::string(reason_phrase(status)) + "\n";
  return response_head(status, "text/plain; charset=utf-8", body.size(), keep_alive,
                       extra_headers) +
         body;
}

bool send_plain(int socket, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR) &&
        wait_until_ready(socket, POLLOUT, Clock::now() + kSendStall)) {
      continue;
    }
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Up to `size` bytes, waiting no longer than the deadline; 0 at the end of input or on a failure.
ssize_t receive_by(int socket, void* buffer, std::size_t size, int flags,
                   Clock::time_point deadline) {
  while (true) {
    const ssize_t got = ::recv(socket, buffer, size, flags);
    if (got >= 0) return got;
    if ((errno != EAGAIN && errno != EINTR) || !wait_until_ready(socket, POLLIN, deadline)) {
      return 0;
    }
  }
}

// Byte by byte, so that nothing the client sends after the head (its TLS handshake) is consumed.
std::optional<std::string> read_plain_head(int socket, Clock::time_point deadline) {
  std::string head;
  while (head.size() < kMaxHeadBytes && !head.ends_with("\r\n\r\n")) {
    char byte = 0;
    if (receive_by(socket, &byte, 1, 0, deadline) != 1) return std::nullopt;
    head += byte;
  }
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  return head;
}

// Answers the plain-text part of a proxy client's connection; true once a tunnel to the release
// origin stands and TLS follows inside it.
bool open_tunnel(int socket, const ReleaseOrigin& origin, Clock::time_point deadline) {
  const auto head = read_plain_head(socket, deadline);
  if (!head) return false;
  const auto request = parse_request_head(*head);
  if (!request) {
    send_plain(socket, error_response(400, false));
    return false;
  }
  const std::string allowed = origin.authority();
  int status = 200;
  if (request->method != "CONNECT") {
    status = 400;  // only TLS and tunnels are spoken here
  } else if (!base::equal_ignoring_case(request->target, allowed)) {
    status = 403;
  }
  log_line(request->method + " " + request->target + " " + std::to_string(status));
  if (status != 200) {
    send_plain(socket, error_response(status, false));
    return false;
  }
  return send_plain(socket, "HTTP/1.1 200 Connection established\r\n\r\n");
}

// Runs one TLS operation on the non-blocking socket, waiting for it as it asks, until the
// deadline. Its positive result, or 0 when it failed or ran out of time.
template <typename Operation>
int tls_by(SSL* ssl, int socket, Clock::time_point deadline, Operation operation) {
  while (true) {
    const int result = operation();
    if (result > 0) return result;
    const int error = SSL_get_error(ssl, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      return 0;
    }
    if (!wait_until_ready(socket, events, deadline)) return 0;
  }
}

class TlsChannel {
 public:
  TlsChannel(pki::SslPtr ssl, int socket) : ssl_(std::move(ssl)), socket_(socket) {}

  bool accept(Clock::time_point deadline) {
    return tls_by(ssl_.get(), socket_, deadline, [&] { return SSL_accept(ssl_.get()); }) == 1;
  }

  bool write_all(std::string_view data) {
    while (!data.empty()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), kChunkBytes));
      const int written = tls_by(ssl_.get(), socket_, Clock::now() + kSendStall,
                                 [&] { return SSL_write(ssl_.get(), data.data(), chunk); });
      if (written <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // The next request head, complete by the deadline; bytes after it stay buffered for the next
  // call. Nothing when the connection ended or the deadline passed; an empty string when the head
  // grew too large.
  std::optional<std::string> read_head(Clock::time_point deadline) {
    std::array<char, 4096> buffer{};
    while (true) {
      if (const std::size_t end = pending_.find("\r\n\r\n"); end != std::string::npos) {
        std::string head = pending_.substr(0, end + 4);
        pending_.erase(0, end + 4);
        return head;
      }
      if (pending_.size() > kMaxHeadBytes) return std::string();
      const int count = tls_by(ssl_.get(), socket_, deadline, [&] {
        return SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size()));
      });
      if (count <= 0) return std::nullopt;
      pending_.append(buffer.data(), static_cast<std::size_t>(count));
    }
  }

  void close() { SSL_shutdown(ssl_.get()); }

 private:
  pki::SslPtr ssl_;
  int socket_;
  std::string pending_;
};

bool send_file(TlsChannel& channel, const ServedFile& file, std::uint64_t first,
               std::uint64_t length) {
  if (first > 0 && ::lseek(file.fd.get(), static_cast<off_t>(first), SEEK_SET) < 0) return false;
  std::vector<char> buffer(kChunkBytes);
  for (std::uint64_t left = length; left > 0;) {
    const ssize_t count = ::read(file.fd.get(), buffer.data(), buffer.size());
    // A file that shrinks while it is sent cannot keep the promised length: drop the connection.
    if (count <= 0) return false;
    const auto bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), left);
    if (!channel.write_all(std::string_view(buffer.data(), bytes))) return false;
    left -= bytes;
  }
  return true;
}

// Answers one request; true when the connection may carry another.
bool answer(TlsChannel& channel, const RequestHead& request, const ServedRoot& root) {
  const bool keep_alive = request.keep_alive && !request.has_body;
  const bool head_only = request.method == "HEAD";
  if (request.method != "GET" && !head_only) {
    log_line(request.method + " " + request.target + " 405");
    channel.write_all(error_response(405, false, "Allow: GET, HEAD\r\n"));
    return false;
  }
  const auto file = root.find(request.target);
  if (!file) {
    log_line(request.method + " " + request.target + " 404");
    return channel.write_all(error_response(404, keep_alive)) && keep_alive;
  }
  // Validators on every answer, so that a client whose connection broke can ask for the rest
  // of exactly this version of the file.
  const std::string validators = "Accept-Ranges: bytes\r\nETag: " + file->etag +
                                 "\r\nLast-Modified: " + file->last_modified + "\r\n";
  const RangeAnswer range =
      answer_range(request.range, request.if_range, file->size, file->etag, file->last_modified);
  const std::string size = std::to_string(file->size);
  if (range.kind == RangeAnswer::Kind::unsatisfiable) {
    log_line(request.method + " " + request.target + " 416 " + *request.range);
    return channel.write_all(error_response(
               416, keep_alive, validators + "Content-Range: bytes */" + size + "\r\n")) &&
           keep_alive;
  }
  int status = 200;
  std::uint64_t first = 0;
  std::uint64_t length = file->size;
  std::string headers = validators;
  if (range.kind == RangeAnswer::Kind::part) {
    status = 206;
    first = range.first;
    length = range.length;
    headers += "Content-Range: bytes " + std::to_string(first) + "-" +
               std::to_string(first + length - 1) + "/" + size + "\r\n";
  }
  log_line(request.method + " " + request.target + " " + std::to_string(status) + " " +
           (status == 206 ? std::to_string(first) + "+" + std::to_string(length) : size));
  if (!channel.write_all(response_head(status, file->content_type, length, keep_alive, headers))) {
    return false;
  }
  return (head_only || send_file(channel, *file, first, length)) && keep_alive;
}

void serve_tls(int socket, const ServerContext& context, Clock::time_point first_deadline) {
  pki::SslPtr ssl(SSL_new(context.tls));
  if (!ssl || SSL_set_fd(ssl.get(), socket) != 1) return;
  TlsChannel channel(std::move(ssl), socket);
  if (!channel.accept(first_deadline)) return;
  for (auto deadline = first_deadline;; deadline = Clock::now() + kRequestDeadline) {
    const auto head = channel.read_head(deadline);
    if (!head) return;
    if (head->empty()) {
      channel.write_all(error_response(431, false));
      break;
    }
    const auto request = parse_request_head(*head);
    if (!request) {
      channel.write_all(error_response(400, false));
      break;
    }
    if (!answer(channel, *request, *context.root)) break;
  }
  channel.close();
}

}  // namespace

void serve_connection(const base::UniqueFd& socket, const ServerContext& context) {
  // Every wait has a deadline, so a client that trickles or goes quiet cannot hold its thread
  // for longer than that.
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;
  const auto deadline = Clock::now() + kRequestDeadline;
  unsigned char first = 0;
  if (receive_by(socket.get(), &first, 1, MSG_PEEK, deadline) != 1) return;
  if (first != kTlsHandshakeRecord && !open_tunnel(socket.get(), *context.origin, deadline)) {
    return;
  }
  serve_tls(socket.get(), context, deadline);
}

}  // namespace morvex::dev_server
