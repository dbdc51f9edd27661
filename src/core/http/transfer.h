// One HTTP exchange on a client's libcurl multi handle: the head as it arrives, and body bytes
// handed straight into the caller's buffer with the transfer paused while nobody is reading.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/curl_handles.h"

namespace morvex::core {

using Deadline = std::chrono::steady_clock::time_point;

// The multi handle owns the connection cache that keeps connections alive between requests; it
// lives as long as the client or any response that still uses it.
struct ConnectionPool {
  CurlMulti multi;
};

class Transfer {
 public:
  // The easy handle must be fully configured except for the callbacks, which this sets; headers
  // is the list the handle was given and must live as long as it.
  Transfer(std::shared_ptr<ConnectionPool> pool, CurlEasy easy, CurlHeaderList headers);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  enum class Wait { ready, finished, timed_out };

  // Starts the exchange and waits for the complete response head (ready), or until the
  // exchange ended without one (finished, see result()) or the deadline passed.
  Wait wait_for_head(Deadline deadline);

  // Waits for body bytes and copies them into buffer: ready with bytes_read() of them, finished
  // at the end of the body or on a failure (see result()), or timed_out.
  Wait wait_for_body(std::span<std::byte> buffer, Deadline deadline);
  std::size_t bytes_read() const { return filled_; }

  // Ends the exchange early; its connection is closed rather than reused.
  void abandon(CURLcode reason);

  int status() const { return status_; }
  const std::string& server_reason() const { return server_reason_; }
  // The value of the final head's first field of that name (any case), trimmed; nothing if absent.
  std::optional<std::string> header(std::string_view name) const;
  bool finished() const { return finished_; }
  CURLcode result() const { return result_; }
  const char* error_detail() const { return error_.data(); }

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                               void* self) noexcept;
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  template <typename Done>
  Wait drive(Done done, Deadline deadline);
  void collect_finished_transfers();
  void detach();

  std::shared_ptr<ConnectionPool> pool_;
  CurlHeaderList headers_;
  CurlEasy easy_;
  bool attached_ = false;
  std::array<char, CURL_ERROR_SIZE> error_{};

  int status_ = 0;
  std::string server_reason_;
  std::vector<std::pair<std::string, std::string>> fields_;  // of the latest head only
  bool head_complete_ = false;

  std::span<std::byte> destination_;
  std::size_t filled_ = 0;
  // Bytes of one callback that did not fit into the destination; handed out before any more are
  // received, and while they last the transfer is paused.
  std::string overflow_;
  std::size_t overflow_offset_ = 0;
  bool paused_ = false;

  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
};

}  // namespace morvex::core
