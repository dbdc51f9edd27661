#include "core/install/download.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/native_file.h"
#include "core/crypto/sha256.h"
#include "core/http/range_resume.h"
#include "core/http/stop_request.h"

namespace morvex::core {
namespace {

constexpr std::string_view kExceedsSignedSize = "Download exceeds the signed package size.";
constexpr std::string_view kChecksumMismatch =
    "Download did not match its signed checksum. Retry the installation.";

// An event at most every kProgressInterval, and always for the chunk that completes the package,
// so that a download that ends well ends with received == total.
void report_download_progress(ProgressContext& progress, std::uint64_t received,
                              std::uint64_t total) {
  const auto now = progress.clock.now();
  if (now - progress.last_event < kProgressInterval && received != total) return;
  progress.sink.emit(Progress{std::string(progress.division), kPhaseDownloading, received, total});
  progress.last_event = now;
}

struct Failure {
  std::string text;
  bool worth_retrying = false;  // the connection broke; asking again may get the rest
};

bool worth_asking_again(const HttpResponse& body) {
  return body.connection_broken();
}

// A file that cannot be read now will not be read by asking again.
bool worth_asking_again(const base::NativeFile&) {
  return false;
}

std::optional<std::string> validator_of(const HttpResponse& response) {
  return resume_validator(response.header("ETag"), response.header("Last-Modified"));
}

// The file, the running digest and the count of accepted bytes, which always describe the same
// bytes: a restart empties all three together.
class PackageStream {
 public:
  PackageStream(base::NativeFile file, const Package& package, ProgressContext& progress)
      : file_(std::move(file)),
        buffer_(kDownloadChunkBytes),
        package_(package),
        progress_(progress) {}

  std::uint64_t received() const { return received_; }

  // Appends the body (a response or a file) to its end.
  template <class Body>
  std::expected<void, Failure> append(Body& body) {
    for (;;) {
      // A copy from a share that the network slows ends here; a transfer notices by itself.
      if (stop_requested()) return std::unexpected(Failure{std::string(kInstallationStopped)});
      auto count = body.read(buffer_);
      if (!count)
        return std::unexpected(Failure{std::move(count.error()), worth_asking_again(body)});
      if (*count == 0) return {};
      received_ += *count;
      // Checked before the chunk is used: bytes past the signed size are never written or hashed.
      if (received_ > package_.bytes) {
        return std::unexpected(Failure{std::string(kExceedsSignedSize)});
      }
      const auto chunk = std::span<const std::byte>(buffer_).first(*count);
      if (auto written = file_.write_all(chunk); !written) {
        return std::unexpected(Failure{std::move(written.error())});
      }
      digest_.update(chunk);
      report_download_progress(progress_, received_, package_.bytes);
    }
  }

  // The count goes back to zero with the file, so no byte is ever counted twice.
  std::expected<void, std::string> restart() {
    if (received_ == 0) return {};
    if (auto emptied = file_.discard_contents(); !emptied) return emptied;
    digest_.restart();
    received_ = 0;
    report_download_progress(progress_, 0, package_.bytes);
    return {};
  }

  std::expected<void, std::string> finish() {
    if (received_ != package_.bytes) return std::unexpected(std::string(kChecksumMismatch));
    const auto digest = digest_.finish_hex();
    if (!digest) return std::unexpected(digest.error());
    if (*digest != package_.sha256) return std::unexpected(std::string(kChecksumMismatch));
    return file_.flush_to_disk();
  }

 private:
  base::NativeFile file_;
  std::vector<std::byte> buffer_;
  Sha256 digest_;
  std::uint64_t received_ = 0;
  const Package& package_;
  ProgressContext& progress_;
};

std::expected<HttpResponse, Failure> request(const Refetch& refetch,
                                             std::span<const std::string> headers) {
  auto answer = refetch(headers);
  if (!answer) return std::unexpected(Failure{std::move(answer.error()), true});
  return std::move(*answer);
}

std::expected<HttpResponse, Failure> without_status_failure(HttpResponse answer) {
  if (auto failure = status_failure_text(answer)) {
    return std::unexpected(Failure{std::move(*failure)});
  }
  return answer;
}

bool continues(const HttpResponse& answer, std::uint64_t received, const std::string& validator) {
  if (answer.status() != 206) return false;
  const auto range = answer.header("Content-Range");
  return range && content_range_start(*range) == received && validator_of(answer) == validator;
}

// A 416 that states the file's length as exactly the bytes on disk: nothing is left to send.
bool nothing_left(const HttpResponse& answer, std::uint64_t received) {
  if (answer.status() != 416) return false;
  const auto range = answer.header("Content-Range");
  return range && unsatisfied_range_length(*range) == received;
}

// The rest of the file when the server can continue it, else the whole file from its start;
// nothing when the server says the bytes on disk are the whole file.
std::expected<std::optional<HttpResponse>, Failure> ask_again(
    const Refetch& refetch, PackageStream& stream, std::optional<std::string>& validator) {
  std::vector<std::string> headers;
  if (validator && stream.received() > 0) {
    headers = range_request_headers(stream.received(), *validator);
  }
  auto answer = request(refetch, headers);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!headers.empty()) {
    if (nothing_left(*answer, stream.received())) return std::nullopt;
    if (continues(*answer, stream.received(), *validator)) return std::move(*answer);
    // A part of something else: only a plain request says what the whole file is now.
    if (answer->status() == 206) {
      answer = request(refetch, {});
      if (!answer) return std::unexpected(std::move(answer.error()));
    }
  }
  auto whole = without_status_failure(std::move(*answer));
  if (!whole) return std::unexpected(std::move(whole.error()));
  if (auto restarted = stream.restart(); !restarted) {
    return std::unexpected(Failure{std::move(restarted.error())});
  }
  validator = validator_of(*whole);
  return std::move(*whole);
}

}  // namespace

std::expected<void, std::string> download_package(HttpResponse response,
                                                  const base::Path& destination,
                                                  const Package& package, ProgressContext& progress,
                                                  const Refetch& refetch, DownloadRetry retry,
                                                  base::FileMode mode) {
  // Owned here so that the connection is released on every return, before the caller goes on.
  HttpResponse body = std::move(response);
  auto file = base::NativeFile::create_new(destination, mode);
  if (!file) return std::unexpected(std::move(file.error()));

  PackageStream stream(std::move(*file), package, progress);
  std::optional<std::string> validator = validator_of(body);
  int tries_left = refetch ? retry.tries : 0;
  auto pause = retry.first_pause;
  for (;;) {
    auto appended = stream.append(body);
    Failure failure;
    if (appended) {
      // A server that caps its range answers ends a part cleanly before the end of the file.
      const bool part_short = body.status() == 206 && stream.received() < package.bytes;
      if (!part_short) return stream.finish();
      failure = Failure{std::string(kChecksumMismatch), true};
    } else {
      failure = std::move(appended.error());
      // Every byte is here, only the end of the connection was lost: the size and the digest
      // decide.
      if (failure.worth_retrying && stream.received() == package.bytes) return stream.finish();
    }
    for (;;) {
      // A process that is ending asks for nothing more.
      if (!failure.worth_retrying || tries_left == 0 || stop_requested()) {
        return std::unexpected(std::move(failure.text));
      }
      --tries_left;
      progress.clock.pause(pause);
      pause *= 2;
      auto answer = ask_again(refetch, stream, validator);
      if (!answer) {
        failure = std::move(answer.error());
        continue;
      }
      if (!*answer) return stream.finish();
      body = std::move(**answer);
      break;
    }
  }
}

std::expected<void, std::string> copy_package(const base::Path& source,
                                              const base::Path& destination, const Package& package,
                                              ProgressContext& progress, base::FileMode mode) {
  auto original = base::NativeFile::open_held(source);
  if (!original) return std::unexpected(std::move(original.error()));
  auto file = base::NativeFile::create_new(destination, mode);
  if (!file) return std::unexpected(std::move(file.error()));
  PackageStream stream(std::move(*file), package, progress);
  if (auto appended = stream.append(*original); !appended) {
    return std::unexpected(std::move(appended.error().text));
  }
  return stream.finish();
}

std::expected<base::NativeFile, std::string> hold_verified_package(const base::Path& destination,
                                                                   const Package& package) {
  auto held = base::NativeFile::open_held(destination);
  if (!held) return held;
  // Checked again through the held handle: what was written could have changed before it opened.
  if (auto checked = check_package_file(*held, package); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return held;
}

std::expected<void, std::string> check_package_file(base::NativeFile& file,
                                                    const Package& package) {
  std::vector<std::byte> buffer(kDownloadChunkBytes);
  Sha256 digest;
  std::uint64_t length = 0;
  for (;;) {
    auto count = file.read(buffer);
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count == 0) break;
    length += *count;
    if (length > package.bytes) return std::unexpected(std::string(kChecksumMismatch));
    digest.update(std::span<const std::byte>(buffer).first(*count));
  }
  const auto hex = digest.finish_hex();
  if (!hex) return std::unexpected(hex.error());
  if (length != package.bytes || *hex != package.sha256) {
    return std::unexpected(std::string(kChecksumMismatch));
  }
  return {};
}

}  // namespace morvex::core
