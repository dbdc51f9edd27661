#include "tools/morvex-release/staged_file.h"

#include <array>
#include <system_error>

#include "base/hex.h"
#include "core/crypto/secret_bytes.h"

namespace morvex::release_tool {
namespace {

// Unguessable, so that nobody can place a file or link under the name beforehand.
std::expected<std::string, std::string> random_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  if (!core::random_bytes(bytes)) return std::unexpected("No secure random source.");
  return base::to_hex(bytes);
}

}  // namespace

std::expected<StagedFile, std::string> StagedFile::create(const std::filesystem::path& folder) {
  const auto suffix = random_suffix();
  if (!suffix) return std::unexpected(suffix.error());
  const std::filesystem::path path = folder / (".morvex-publish-" + *suffix);
  const std::u8string name = path.u8string();
  auto file = base::NativeFile::create_new(base::Path(std::string(name.begin(), name.end())));
  if (!file) return std::unexpected("Cannot create " + path.string() + ": " + file.error());
  return StagedFile(path, std::move(*file));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), file_(std::move(other.file_)), committed_(other.committed_) {
  other.committed_ = true;  // the moved-from object no longer owns the file
}

StagedFile::~StagedFile() {
  if (committed_) return;
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::expected<void, std::string> StagedFile::commit(const std::filesystem::path& final_path) {
  file_.reset();  // Windows cannot rename a file that is still open
  // Published files are for a web server to read, which may run as another user.
  using std::filesystem::perms;
  std::error_code error;
  std::filesystem::permissions(
      path_, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
      error);
  if (!error) std::filesystem::rename(path_, final_path, error);
  if (error) {
    return std::unexpected("Cannot move " + path_.string() + " to " + final_path.string() + ": " +
                           error.message());
  }
  committed_ = true;
  return {};
}

}  // namespace morvex::release_tool
