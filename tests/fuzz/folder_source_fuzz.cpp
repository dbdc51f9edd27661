// Fuzz target: a folder source, the release server's tree read from a folder (a layout, a share).
// The input is the tree: records cut at NUL bytes, each a kind ('f' file, 'd' folder, 'p' FIFO, 'l'
// link), a relative path, a line break and the file's bytes or the link's target. The tree is made
// in a private temporary folder, every app's release is read from it, and each verified package is
// copied out as an install would. Paths and link targets stay inside the tree: names of letters,
// digits, '.', '-' and '_' (up to 100), never "." or "..", so the target writes and reads nothing
// else.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/install/catalog.h"
#include "core/install/release_store.h"
#include "core/manifest/divisions.h"
#include "tests/fuzz/fuzz_promise.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using fuzz::require;

struct Record {
  char kind;
  fs::path path;
  std::string_view data;
};

bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

// "a/b/c" as a relative path of plain names; empty when it is not one.
fs::path plain_path(std::string_view text) {
  fs::path path;
  for (;;) {
    const std::size_t slash = text.find('/');
    const std::string_view name = text.substr(0, slash);
    if (!is_plain_name(name)) return {};
    path /= name;
    if (slash == std::string_view::npos) return path;
    text.remove_prefix(slash + 1);
  }
}

std::vector<Record> records_of(std::string_view input) {
  std::vector<Record> records;
  for (const std::string_view part : fuzz::split_at_nul(input)) {
    const std::size_t newline = part.find('\n');
    if (part.size() < 2 || newline == std::string_view::npos) continue;
    const fs::path path = plain_path(part.substr(1, newline - 1));
    if (path.empty()) continue;
    records.push_back({part[0], path, part.substr(newline + 1)});
  }
  return records;
}

// Folders and files first, links last, so that nothing is ever made through a link.
void make_tree(const fs::path& root, const std::vector<Record>& records) {
  std::error_code ignored;
  for (const Record& record : records) {
    const fs::path path = root / record.path;
    if (record.kind == 'd') {
      fs::create_directories(path, ignored);
    } else if (record.kind == 'p') {
      fs::create_directories(path.parent_path(), ignored);
      mkfifo(path.c_str(), 0600);
    } else if (record.kind == 'f') {
      fs::create_directories(path.parent_path(), ignored);
      if (fs::exists(fs::symlink_status(path, ignored))) continue;
      std::ofstream(path, std::ios::binary)
          .write(record.data.data(), static_cast<std::streamsize>(record.data.size()));
    }
  }
  for (const Record& record : records) {
    if (record.kind != 'l') continue;
    const fs::path target = plain_path(record.data);
    if (target.empty()) continue;
    const fs::path path = root / record.path;
    fs::create_directories(path.parent_path(), ignored);
    fs::create_symlink(target, path, ignored);
  }
}

class NoProgress final : public ProgressSink {
 public:
  void emit(const Progress&) noexcept override {}
};

void read_every_release(const fs::path& tree, const fs::path& downloads) {
  ReleaseSource source = ReleaseSource::built_in();
  source.platform_target = "linux-x64";
  source.folder = base::Path(tree.string());
  const auto store = open_release_store(source);
  for (const std::string_view division : kDivisions) {
    const auto release = store->release(division, Journal::none());
    if (!release) {
      require(!release.error().empty(), "a failure has a text");
      continue;
    }
    require(release->package.division == division, "a release is for the app asked for");
    const fs::path copy = downloads / std::string(division);
    NoProgress progress;
    const auto fetched = store->fetch_package(release->package, base::Path(copy.string()),
                                              progress, MonotonicClock::steady(), Journal::none());
    std::error_code error;
    const auto copied = fs::file_size(copy, error);
    if (fetched) {
      require(!error && copied == release->package.bytes, "a package copied has its signed size");
    }
  }
}

// A private temporary folder for the process, removed when it ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/morvex-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace
}  // namespace morvex::core

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const morvex::core::ScratchFolder scratch;
  const fs::path tree = scratch.path() / "tree";
  const fs::path downloads = scratch.path() / "downloads";
  fs::create_directory(tree);
  fs::create_directory(downloads);
  morvex::core::make_tree(tree,
                          morvex::core::records_of({reinterpret_cast<const char*>(data), size}));
  morvex::core::read_every_release(tree, downloads);
  std::error_code ignored;
  fs::remove_all(tree, ignored);
  fs::remove_all(downloads, ignored);
  return 0;
}
