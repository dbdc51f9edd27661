#include "core/install/release_tree.h"

namespace morvex::core {
namespace {

constexpr std::size_t kDigestPrefixLength = 12;

// Windows setup programs are .exe and macOS disk images .dmg; Linux builds ship self-extracting
// .run setup programs.
std::string_view package_extension(std::string_view target) {
  if (target == "windows-x64") return "exe";
  if (target.starts_with("linux-")) return "run";
  return "dmg";
}

}  // namespace

std::string TreeEntry::url_under(std::string_view base_url) const {
  return std::string(base_url) + "/" + folder + "/" + file;
}

base::Path TreeEntry::path_under(const base::Path& root) const {
  return root / folder / file;
}

TreeEntry manifest_entry(std::string_view division, std::string_view target) {
  return TreeEntry{std::string(division), "manifest-" + std::string(target) + ".json"};
}

TreeEntry package_entry(const Package& package) {
  return TreeEntry{package.division, package_file_name(package)};
}

std::string package_file_name(const Package& package) {
  return "morvex-" + package.division + "-" + package.version + "-" + package.target + "-" +
         package.sha256.substr(0, kDigestPrefixLength) + "." +
         std::string(package_extension(package.target));
}

std::string manifest_url(std::string_view base_url, std::string_view division,
                         std::string_view target) {
  return manifest_entry(division, target).url_under(base_url);
}

std::string package_url(std::string_view base_url, std::string_view division,
                        const Package& package) {
  return TreeEntry{std::string(division), package_file_name(package)}.url_under(base_url);
}

}  // namespace morvex::core
