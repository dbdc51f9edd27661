/*
 * Makes a randomly named private directory under the temporary folder and ties its removal to one
 * owning object. Creation draws a suffix, tries the name and draws again only if that name was
 * taken. Ownership then travels by move, and an empty path marks an object that owns nothing.
 */
#include <array>
#include <string_view>
#include <utility>

#include "base/file_system.h"
#include "base/io_error.h"
#include "core/install/download.h"
#include "core/install/download_dir_platform.h"

namespace morvex::core {
namespace {

constexpr std::string_view kDirPrefix = "morvex-setup-";
constexpr std::size_t kRandomChars = 6;
// A clash among 62^6 names is rare; a long run of them means something else is wrong.
constexpr int kMaxAttempts = 64;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Draws the suffix by rejection, so that every character is equally likely.
std::expected<std::string, std::string> random_suffix() {
  // 256 % 62 is 8, so the limit is 248, four full rounds of the alphabet; bytes 248 to 255 would
  // favour A to H.
  constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabet.size();
  std::string suffix;
  std::array<unsigned char, 16> bytes{};
  while (suffix.size() < kRandomChars) {
    if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
    for (unsigned char byte : bytes) {
      if (byte >= kUnbiasedLimit) continue;
      suffix += kAlphabet[byte % kAlphabet.size()];
      if (suffix.size() == kRandomChars) break;
    }
  }
  return suffix;
}

}  // namespace

DownloadDir::DownloadDir(base::Path path) : path_(std::move(path)) {}

// Emptying the source keeps its destructor from removing the directory that now belongs here.
DownloadDir::DownloadDir(DownloadDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

DownloadDir& DownloadDir::operator=(DownloadDir&& other) noexcept {
  if (this != &other) {
    // Takes over the current directory and removes it when this block ends, after path_ holds the
    // new one.
    DownloadDir old(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

DownloadDir::~DownloadDir() {
  if (!path_.empty()) base::remove_tree(path_);
}

std::expected<DownloadDir, std::string> create_download_dir() {
  auto temp = base::temp_directory();
  if (!temp) return std::unexpected(std::move(temp.error()));
  std::string failure;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    auto suffix = random_suffix();
    if (!suffix) return std::unexpected(suffix.error());
    auto path = *temp / (std::string(kDirPrefix) + *suffix);
    auto made = create_private_dir(path);
    if (made) return DownloadDir(std::move(path));
    failure = std::move(made.error().text);
    if (!made.error().name_taken) break;
  }
  return std::unexpected(std::move(failure));
}

}  // namespace morvex::core
