// The release tree, as the release server, a mirror and a layout all hold it:
// <division>/manifest-<target>.json beside <division>/<package file name>. Its shape is written
// here only.
#pragma once

#include <string>
#include <string_view>

#include "base/path.h"
#include "core/manifest/package.h"

namespace morvex::core {

// A file of the tree: the division's folder and the file's name in it.
struct TreeEntry {
  std::string folder;
  std::string file;

  std::string url_under(std::string_view base_url) const;
  base::Path path_under(const base::Path& root) const;
};

TreeEntry manifest_entry(std::string_view division, std::string_view target);
TreeEntry package_entry(const Package& package);

// "morvex-<division>-<version>-<target>-<first 12 of sha256>.<exe|run|dmg>"
std::string package_file_name(const Package& package);

std::string manifest_url(std::string_view base_url, std::string_view division,
                         std::string_view target);
std::string package_url(std::string_view base_url, std::string_view division,
                        const Package& package);

}  // namespace morvex::core
