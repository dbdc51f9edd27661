// A file written beside its final place and moved there in one step, so that a release server
// reading the folder never sees half a manifest or half a package. Removed if never committed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/native_file.h"

namespace morvex::release_tool {

class StagedFile {
 public:
  // A new, uniquely named hidden file in folder.
  static std::expected<StagedFile, std::string> create(const std::filesystem::path& folder);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  base::NativeFile& file() { return *file_; }
  const std::filesystem::path& path() const { return path_; }

  // Closes the file, makes it readable by everyone and moves it to final_path, replacing what was
  // there.
  std::expected<void, std::string> commit(const std::filesystem::path& final_path);

 private:
  StagedFile(std::filesystem::path path, base::NativeFile file)
      : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  std::optional<base::NativeFile> file_;
  bool committed_ = false;
};

}  // namespace morvex::release_tool
