#include "base/folder.h"

#include <span>
#include <utility>

#include "base/io_error.h"

namespace morvex::base {

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, NativeFile::kInvalidHandle)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, NativeFile::kInvalidHandle);
  }
  return *this;
}

Folder::~Folder() {
  close();
}

std::expected<void, std::string> Folder::write_whole(const std::string& name,
                                                     std::string_view bytes, FileMode mode) const {
  const std::string partial = partial_name(name);
  if (auto removed = remove(partial); !removed) return removed;
  auto file = create_new(partial, mode);
  if (!file) return std::unexpected(std::move(file.error()));
  auto written = file->write_all(std::as_bytes(std::span(bytes)));
  if (written) written = file->flush_to_disk();
  if (!written) {
    (void)remove(partial);
    return std::unexpected("cannot write " + (path_ / partial).text() + ": " + written.error());
  }
  auto renamed = rename(partial, name, std::move(*file));
  if (!renamed) (void)remove(partial);
  return renamed;
}

std::unexpected<std::string> Folder::failure(const Path& path, std::string_view doing) {
  return std::unexpected("cannot " + std::string(doing) + " " + path.text() + ": " +
                         last_io_error_text());
}

}  // namespace morvex::base
