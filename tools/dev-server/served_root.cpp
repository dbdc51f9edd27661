#include "tools/dev-server/served_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tools/dev-server/http_date.h"

namespace morvex::dev_server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: for "%4" at i = 0, 2 >= 2 refuses it, while "%41" passes and decodes
    // to 4 * 16 + 1 = 65, "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// Every segment must be a plain name: no empty, "." or ".." segments, no NUL. Checked after
// decoding, so "%2e%2e" is refused like "..".
bool plain_relative_path(std::string_view path) {
  // A NUL would end the path early once it is passed on as a C string.
  if (path.find('\0') != std::string_view::npos) return false;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    // An empty first segment means a leading slash, and joining such an absolute path to root_
    // would discard root_. A trailing slash is refused here too.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// realpath allocates the result with malloc, hence the free deleter. It fails for a path that does
// not exist.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

// Strong: a republished file gets a new inode or modification time even when its size stays.
std::string entity_tag(const struct stat& status) {
  // Four numbers of at most 16 hex digits, three separators and two quotes make 69 characters, so
  // the text always fits.
  std::array<char, 96> text{};
  const int length =
      std::snprintf(text.data(), text.size(), "\"%llx-%llx-%llx.%lx\"",
                    static_cast<unsigned long long>(status.st_ino),
                    static_cast<unsigned long long>(status.st_size),
                    static_cast<unsigned long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string content_type_for(const std::filesystem::path& path) {
  return path.extension() == ".json" ? "application/json" : "application/octet-stream";
}

}  // namespace

std::expected<ServedRoot, std::string> ServedRoot::open(const std::filesystem::path& root,
                                                        std::string path_prefix) {
  // find() compares resolved paths with root_, so root_ must be resolved as well.
  auto resolved = real_path(root);
  std::error_code error;
  if (!resolved || !std::filesystem::is_directory(*resolved, error)) {
    return std::unexpected("the root " + root.string() + " is not a folder");
  }
  return ServedRoot(std::move(*resolved), std::move(path_prefix));
}

std::optional<ServedFile> ServedRoot::find(std::string_view target) const {
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  // The added slash keeps "/desktop" from matching "/desktops/file".
  const std::string prefix = path_prefix_ + "/";
  if (!path.starts_with(prefix)) return std::nullopt;
  const auto relative = percent_decode(path.substr(prefix.size()));
  if (!relative || !plain_relative_path(*relative)) return std::nullopt;

  const auto resolved = real_path(root_ / *relative);
  if (!resolved) return std::nullopt;
  // Joining an empty name adds a trailing separator, so a root "/srv/rel" does not match its
  // sibling "/srv/release".
  const std::string inside = (root_ / "").string();
  if (!resolved->string().starts_with(inside)) return std::nullopt;

  ServedFile file;
  // Non-blocking so that a FIFO in the folder cannot stall the open; it is refused below.
  file.fd =
      base::UniqueFd(::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  // fstat looks at the open descriptor, so type, size and tag describe the very file that will be
  // sent, even if the path is replaced meanwhile.
  if (!file.fd || ::fstat(file.fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  file.size = static_cast<std::uint64_t>(status.st_size);
  file.content_type = content_type_for(*resolved);
  file.etag = entity_tag(status);
  file.last_modified = http_date(status.st_mtim.tv_sec);
  return file;
}

}  // namespace morvex::dev_server
