/*
 * Keeps each installed release as a small JSON file named after its division and target. Reading
 * goes through a size cap, a parse and a check of the contents; an entry that fails at any of
 * these steps is logged and, where possible, renamed aside, and the caller sees nothing installed
 * instead of an error. Writing builds the JSON by hand and replaces the entry under the same name
 * that the lookup uses.
 */
#include "core/install/installed_record.h"

#include <array>
#include <utility>

#include "core/manifest/json_reader.h"
#include "core/manifest/semver.h"

namespace morvex::core {
namespace {

// A limit that an entry must stay below: read_capped returns only at the end of the file, and
// leaves its loop once the text reaches the cap. 8191 bytes are accepted, 8192 are refused. The
// last read may carry the text past the cap, by less than one 4096-byte buffer.
constexpr std::size_t kEntryReadCap = 8192;
std::string entry_name(std::string_view division, std::string_view target) {
  return "installed-" + std::string(division) + "-" + std::string(target) + ".json";
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += '\\';
    if (byte < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string as_json(const InstalledRelease& release) {
  return "{\"division\":" + quoted(release.division) + ",\"target\":" + quoted(release.target) +
         ",\"version\":" + quoted(release.version) + ",\"sha256\":" + quoted(release.sha256) +
         ",\"time\":" + quoted(release.time) + ",\"source\":" + quoted(release.source) + "}\n";
}

std::expected<std::string, std::string> read_capped(base::NativeFile& file) {
  std::string text;
  std::array<std::byte, 4096> buffer{};
  while (text.size() < kEntryReadCap) {
    auto count = file.read(buffer);
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *count);
  }
  return std::unexpected(std::string("it is too large"));
}

std::expected<InstalledRelease, std::string> parse_entry(std::string_view text,
                                                         std::string_view division,
                                                         std::string_view target) {
  InstalledRelease release;
  const JsonField fields[] = {
      {"division", &release.division}, {"target", &release.target}, {"version", &release.version},
      {"sha256", &release.sha256},     {"time", &release.time},     {"source", &release.source},
  };
  if (auto read = read_json_struct(text, "InstalledRelease", fields); !read) {
    return std::unexpected(std::move(read.error()));
  }
  // The file name already gives both, so a mismatch means a copied or renamed entry, whose version
  // would be a false floor for this app.
  if (release.division != division || release.target != target) {
    return std::unexpected(std::string("it names another app or target"));
  }
  // is_older in pipeline.cpp finds nothing older than a version it cannot parse, so such an entry
  // would silently refuse no downgrade. Here it counts as damaged and is logged.
  if (!parse_semver(release.version)) {
    return std::unexpected("version " + release.version + " is not a semantic version");
  }
  return release;
}

}  // namespace

std::expected<InstalledRecord, std::string> InstalledRecord::users() {
  auto state = users_state_folder();
  if (!state) return std::unexpected(std::move(state.error()));
  return in(*state);
}

std::expected<InstalledRecord, std::string> InstalledRecord::in(const base::Path& state) {
  const auto failed = [&](std::string why) {
    return std::unexpected("cannot open the record of installed releases in " + state.text() +
                           ": " + std::move(why));
  };
  auto folder = base::Folder::make(state);
  if (!folder) return failed(std::move(folder.error()));
  return InstalledRecord(std::move(*folder));
}

std::optional<InstalledRelease> InstalledRecord::find(std::string_view division,
                                                      std::string_view target,
                                                      Journal& journal) const {
  const std::string name = entry_name(division, target);
  // A missing entry is the plain first install and is not logged. If the kind cannot be told, the
  // open below settles it.
  auto kind = folder_.kind(name);
  if (kind && *kind == base::FileKind::missing) return std::nullopt;
  auto file = folder_.open_held(name);
  // Starts as an empty error, which each branch below replaces.
  std::expected<InstalledRelease, std::string> entry = std::unexpected(std::string());
  if (!file) {
    entry = std::unexpected(file.error());
  } else if (auto text = read_capped(*file); !text) {
    entry = std::unexpected(std::move(text.error()));
  } else {
    entry = parse_entry(*text, division, target);
  }
  if (entry) return std::move(*entry);
  // Kept for whoever looks into it, and out of the way of the next install.
  const std::string aside = name + ".damaged";
  (void)folder_.remove(aside);
  // The open file is handed on to the rename. When the open failed there is nothing to hand on, so
  // no rename is tried and the open error is the reason logged.
  const auto kept = file ? folder_.rename(name, aside, std::move(*file))
                         : std::expected<void, std::string>(std::unexpected(file.error()));
  journal.record("the record of " + std::string(division) + " " + (path() / name).text() +
                 " is damaged (" + entry.error() + "); " +
                 (kept ? "kept aside as " + aside : "cannot keep it aside: " + kept.error()) +
                 "; read as nothing installed");
  return std::nullopt;
}

std::expected<void, std::string> InstalledRecord::put(const InstalledRelease& release) const {
  const std::string name = entry_name(release.division, release.target);
  if (auto written = folder_.write_whole(name, as_json(release), base::FileMode::owner_only);
      !written) {
    return std::unexpected("cannot record " + release.division + " " + release.version + " in " +
                           (path() / name).text() + ": " + std::move(written.error()));
  }
  return {};
}

}  // namespace morvex::core
