// What the test server answers to one request, including ways to misbehave on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::test {

struct Header {
  std::string name;
  std::string value;
};

// The bytes of a response body, produced piece by piece so that large bodies never sit in memory.
class BodySource {
 public:
  using Fill = std::function<void(std::uint64_t offset, std::span<char> out)>;

  static BodySource text(std::string bytes);
  static BodySource file(std::filesystem::path path);
  // size bytes; fill writes the bytes that start at offset.
  static BodySource generated(std::uint64_t size, Fill fill);
  // Never ends: the server writes until the client goes away.
  static BodySource endless(char byte = 'x');

  std::optional<std::uint64_t> size() const { return size_; }
  void fill(std::uint64_t offset, std::span<char> out) const { fill_(offset, out); }

 private:
  BodySource(std::optional<std::uint64_t> size, Fill fill) : size_(size), fill_(std::move(fill)) {}
  std::optional<std::uint64_t> size_;
  Fill fill_;
};

enum class Framing {
  content_length,  // Content-Length; a body of unknown size is then delimited by closing
  chunked,         // Transfer-Encoding: chunked
  until_close,     // no length at all; the connection closes after the body
};

// How the body ends when it does not simply complete.
enum class Cut {
  none,
  stall,  // stop sending and hold the connection until the client leaves or the server stops
  drop,   // close the TCP connection without a TLS close_notify
  reset,  // abort the connection with a TCP reset
};

struct Reply {
  int status = 200;
  // nullopt: the usual phrase for the status. Sent exactly as given otherwise, even when empty.
  std::optional<std::string> reason{};
  std::vector<Header> headers{};  // extra headers, sent after the framing headers
  BodySource body = BodySource::text("");
  Framing framing = Framing::content_length;
  // Content-Length to announce instead of the body's size: a larger value makes a short body.
  std::optional<std::uint64_t> declared_length{};

  // Sent verbatim as a write of its own before anything else, for an interim head such as
  // "HTTP/1.1 100 Continue\r\n\r\n"; delay then runs between it and the head.
  std::optional<std::string> interim{};
  std::chrono::milliseconds delay{0};  // wait before sending the head
  bool stall_before_head = false;      // send nothing at all, hold the connection
  Cut cut = Cut::none;
  std::uint64_t cut_after = 0;  // body bytes sent before the cut

  std::size_t chunk_size = 16384;            // bytes per write (and per chunk when chunked)
  std::chrono::milliseconds chunk_pause{0};  // wait between writes, to pace a body
  // The connection's kernel send buffer (SO_SNDBUF), so that writes block soon after the client
  // stops taking bytes; the system's own sizing when nullopt.
  std::optional<int> send_buffer{};

  bool close_connection = false;  // send Connection: close and close after the reply
  // Sent verbatim instead of a head and body, then the connection is closed.
  std::optional<std::string> raw{};

  static Reply text(int status, std::string body);
  static Reply redirect(int status, std::string location, std::string body);
};

}  // namespace morvex::test
