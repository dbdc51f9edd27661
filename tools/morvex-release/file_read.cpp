/*
 * Reads up to a fixed number of bytes through C stdio and turns a failure into a message built
 * from errno.
 */
#include "tools/morvex-release/file_read.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace morvex::release_tool {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

std::string cannot_read(const std::string& path, int error) {
  return "cannot read " + path + ": " + std::generic_category().message(error);
}

}  // namespace

std::expected<std::string, std::string> read_file_start(const std::string& path, std::size_t cap) {
  // Cleared so that a value left by an earlier call is not reported as the reason here.
  errno = 0;
  const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(cannot_read(path, errno));
  std::string contents(cap, '\0');
  const std::size_t read = std::fread(contents.data(), 1, cap, file.get());
  // A short count alone is just the end of the file. EIO stands in when the stream failed without
  // setting errno.
  if (std::ferror(file.get())) return std::unexpected(cannot_read(path, errno == 0 ? EIO : errno));
  contents.resize(read);
  return contents;
}

}  // namespace morvex::release_tool
