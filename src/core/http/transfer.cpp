#include "core/http/transfer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/ascii_text.h"
#include "core/http/stop_request.h"

namespace morvex::core {

Transfer::Transfer(std::shared_ptr<ConnectionPool> pool, CurlEasy easy, CurlHeaderList headers)
    : pool_(std::move(pool)), headers_(std::move(headers)), easy_(std::move(easy)) {
  CURL* handle = easy_.get();
  curl_easy_setopt(handle, CURLOPT_PRIVATE, this);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_.data());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

Transfer::~Transfer() {
  detach();
}

Transfer::Wait Transfer::wait_for_head(Deadline deadline) {
  if (!attached_ && !finished_) {
    if (curl_multi_add_handle(pool_->multi.get(), easy_.get()) != CURLM_OK) {
      abandon(CURLE_FAILED_INIT);
      return Wait::finished;
    }
    attached_ = true;
  }
  return drive([this] { return head_complete_; }, deadline);
}

Transfer::Wait Transfer::wait_for_body(std::span<std::byte> buffer, Deadline deadline) {
  filled_ = 0;
  if (overflow_offset_ < overflow_.size()) {
    filled_ = std::min(buffer.size(), overflow_.size() - overflow_offset_);
    std::memcpy(buffer.data(), overflow_.data() + overflow_offset_, filled_);
    overflow_offset_ += filled_;
    if (overflow_offset_ == overflow_.size()) {
      overflow_.clear();
      overflow_offset_ = 0;
    }
    return Wait::ready;
  }
  if (finished_) return Wait::finished;

  destination_ = buffer;
  if (paused_) {
    paused_ = false;
    // Unpausing may hand over the data held back at once, into destination_.
    if (curl_easy_pause(easy_.get(), CURLPAUSE_CONT) != CURLE_OK) abandon(CURLE_RECV_ERROR);
  }
  const Wait wait = drive([this] { return filled_ > 0; }, deadline);
  destination_ = {};
  return wait;
}

void Transfer::abandon(CURLcode reason) {
  detach();
  if (!finished_) {
    finished_ = true;
    result_ = reason;
  }
}

template <typename Done>
Transfer::Wait Transfer::drive(Done done, Deadline deadline) {
  CURLM* multi = pool_->multi.get();
  for (;;) {
    if (stop_requested()) {
      abandon(CURLE_ABORTED_BY_CALLBACK);
      return Wait::finished;
    }
    int running = 0;
    const CURLMcode performed = finished_ ? CURLM_OK : curl_multi_perform(multi, &running);
    collect_finished_transfers();
    if (done()) return Wait::ready;
    if (finished_) return Wait::finished;
    if (performed != CURLM_OK) {
      abandon(CURLE_FAILED_INIT);
      return Wait::finished;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Wait::timed_out;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // curl_multi_poll also returns early when one of libcurl's own timers is due. A stalled
    // transfer still looks up often enough to see a stop request.
    if (curl_multi_poll(
            multi, nullptr, 0,
            static_cast<int>(std::min<long long>(remaining, kStopCheckInterval.count())),
            nullptr) != CURLM_OK) {
      abandon(CURLE_FAILED_INIT);
      return Wait::finished;
    }
  }
}

// Messages can belong to any transfer of the pool, so each goes to the transfer it names.
void Transfer::collect_finished_transfers() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(pool_->multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    if (owner != nullptr && !owner->finished_) {
      owner->finished_ = true;
      owner->result_ = message->data.result;
    }
  }
}

void Transfer::detach() {
  if (attached_) {
    curl_multi_remove_handle(pool_->multi.get(), easy_.get());
    attached_ = false;
  }
}

// Tracks the status line of each response head, including interim 1xx heads, and notices the
// blank line that ends the final one.
std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count,
                                void* self) noexcept {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::size_t total = size * count;
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer.head_complete_ = false;
    transfer.status_ = 0;
    transfer.server_reason_.clear();
    transfer.fields_.clear();
    // "HTTP/1.1 404 Not Found": libcurl has already checked the three-digit code.
    const std::size_t code_at = line.find(' ');
    if (code_at != std::string_view::npos && line.size() >= code_at + 4) {
      const std::string_view code = line.substr(code_at + 1, 3);
      if (std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
        transfer.status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
      }
      if (line.size() > code_at + 5) {
        try {
          transfer.server_reason_ = line.substr(code_at + 5);
        } catch (...) {
          return 0;  // libcurl ends the transfer with a write error
        }
      }
    }
  } else if (line.empty() && transfer.status_ >= 200) {
    transfer.head_complete_ = true;
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    try {
      transfer.fields_.emplace_back(line.substr(0, colon),
                                    base::trim_blanks(line.substr(colon + 1)));
    } catch (...) {
      return 0;
    }
  }
  return total;
}

std::optional<std::string> Transfer::header(std::string_view name) const {
  for (const auto& [field, value] : fields_) {
    if (std::ranges::equal(field, name, [](unsigned char a, unsigned char b) {
          return std::tolower(a) == std::tolower(b);
        })) {
      return value;
    }
  }
  return std::nullopt;
}

// Copies into the reader's buffer; what does not fit waits in overflow_. With no room at all the
// transfer pauses, and libcurl keeps the bytes until it is resumed.
std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count,
                              void* self) noexcept {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::size_t total = size * count;
  // Between reads there is no destination while filled_ still counts the last read's bytes, and
  // another transfer of the pool may be driving this one's callbacks.
  const std::size_t room = transfer.destination_.size() > transfer.filled_
                               ? transfer.destination_.size() - transfer.filled_
                               : 0;
  if (room == 0 && total > 0) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  const std::size_t direct = std::min(room, total);
  if (direct > 0) std::memcpy(transfer.destination_.data() + transfer.filled_, data, direct);
  transfer.filled_ += direct;
  try {
    transfer.overflow_.append(data + direct, total - direct);
  } catch (...) {
    return 0;  // libcurl ends the transfer with a write error
  }
  return total;
}

}  // namespace morvex::core
