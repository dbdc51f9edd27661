// The published directory and the URL paths that reach it. A request path is the release base URL's
// path prefix followed by a path under the directory: with the prefix "/desktop",
// "/desktop/fabrication/manifest-linux-x64.json" is <root>/fabrication/manifest-linux-x64.json.
// Only regular files that stay inside the directory after every symbolic link is resolved are
// served.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace morvex::dev_server {

struct ServedFile {
  base::UniqueFd fd;
  std::uint64_t size = 0;
  std::string content_type;
  // Change with every new version of the file (its inode, size and modification time).
  std::string etag;
  std::string last_modified;
};

class ServedRoot {
 public:
  static std::expected<ServedRoot, std::string> open(const std::filesystem::path& root,
                                                     std::string path_prefix);

  // The file a request target names, or nothing (404) when it names none inside the root.
  std::optional<ServedFile> find(std::string_view target) const;

  const std::filesystem::path& root() const { return root_; }

 private:
  ServedRoot(std::filesystem::path root, std::string path_prefix)
      : root_(std::move(root)), path_prefix_(std::move(path_prefix)) {}

  std::filesystem::path root_;  // canonical
  std::string path_prefix_;
};

}  // namespace morvex::dev_server
