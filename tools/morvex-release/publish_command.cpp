// `morvex-release publish`: the maker's publishing step. Signs a release entry for a package and
// writes both in the layout the installer fetches, refusing what the installer would refuse.
#include <algorithm>
#include <iostream>
#include <optional>
#include <span>

#include "core/install/catalog.h"
#include "core/manifest/package.h"
#include "core/manifest/semver.h"
#include "tools/morvex-release/command_line.h"
#include "tools/morvex-release/exit_status.h"
#include "tools/morvex-release/expiry.h"
#include "tools/morvex-release/package_copy.h"
#include "tools/morvex-release/signed_manifest.h"
#include "tools/morvex-release/signing_key.h"
#include "tools/morvex-release/staged_file.h"

namespace morvex::release_tool {
namespace {

// The size limits and division names are written out by hand here, while the checks use the core
// definitions, so a change there needs one here too.
constexpr std::string_view kPublishUsage =
    "usage: morvex-release publish --division D --version V --target T --package FILE\n"
    "                              --secret-key KEY --out DIR [--valid-for DAYS]\n"
    "                              [--trusted-comment TEXT]\n"
    "\n"
    "Signs a release and writes it in the layout the installer fetches:\n"
    "  DIR/<division>/manifest-<target>.json  the signed release manifest\n"
    "  DIR/<division>/<package file name>     a copy of FILE\n"
    "\n"
    "  --division D          fabrication, construction or robotics\n"
    "  --version V           the release's semantic version, e.g. 2.4.1\n"
    "  --target T            the platform target, e.g. windows-x64 or linux-x64\n"
    "  --package FILE        the setup program (512 bytes to 1 GiB)\n"
    "  --secret-key KEY      a minisign secret-key file; the password of a protected key comes\n"
    "                        from MORVEX_KEY_PASSWORD or is asked for on the terminal\n"
    "  --out DIR             the published folder, as the release server serves it\n"
    "  --trusted-comment T   the signature's trusted comment (default: timestamp and file name)\n";

// The whole usage text, with the lines shared with refresh.
std::string publish_usage() {
  std::string usage(kPublishUsage);
  // The two leading spaces make the search skip "[--trusted-comment TEXT]" in the synopsis and
  // find the option's own line. If that line is reworded, find returns npos and insert throws.
  usage.insert(usage.find("  --trusted-comment"), kValidForUsage);
  return usage;
}

struct PublishOptions {
  std::string division;
  std::string version;
  std::string target;
  std::filesystem::path package;
  std::filesystem::path secret_key;
  std::filesystem::path out;
  // When empty, the choice of comment is left to the signing step.
  std::optional<std::string> trusted_comment;
  // Fixed while the command line is parsed, so time spent entering a password or copying the
  // package counts against the valid days.
  std::chrono::sys_seconds expires;
};

// Fails with a one-line reason when the command line is malformed; the values are checked later.
std::expected<PublishOptions, std::string> publish_options(const CommandLine& line) {
  if (!line.positional.empty()) {
    return std::unexpected("unexpected argument '" + std::string(line.positional.front()) + "'");
  }
  // Only presence is tested here, and the first missing name in this order is reported. The
  // dereferences below rely on this loop, so a new required option belongs in both places.
  for (const std::string_view name :
       {"division", "version", "target", "package", "secret-key", "out"}) {
    if (line.option(name) == nullptr) {
      return std::unexpected("--" + std::string(name) + " is required");
    }
  }
  // Filled in member order. The last two values are placeholders: the expiry is replaced just
  // below, and the comment only if one was given.
  PublishOptions options{*line.option("division"),
                         *line.option("version"),
                         *line.option("target"),
                         *line.option("package"),
                         *line.option("secret-key"),
                         *line.option("out"),
                         std::nullopt,
                         {}};
  // A bad --valid-for is reported as a malformed command line, so it exits with 2, whereas an
  // unknown division or invalid version exits with 1.
  const auto expires = expiry_from(line);
  if (!expires) return std::unexpected(expires.error());
  options.expires = *expires;
  if (const std::string* comment = line.option("trusted-comment")) {
    options.trusted_comment = *comment;
  }
  return options;
}

// Repeats the whole usage text after the problem; fail() prints one line, for commands that were
// well formed but could not be carried out.
int usage_error(std::string_view problem) {
  std::cerr << "morvex-release publish: " << problem << "\n\n" << publish_usage();
  return kExitUsage;
}

int fail(std::string_view message) {
  std::cerr << "morvex-release publish: " << message << '\n';
  return kExitFailure;
}

// The target names a folder entry and part of a URL: lower-case letters, digits, "-" and "_".
bool valid_target(std::string_view target) {
  // The first character must be a letter or digit: "linux-x64" passes, "-x64" and "Linux-x64" do
  // not. As neither '/' nor '.' is allowed, the target stays within a single path component.
  if (target.empty() || target.front() == '-' || target.front() == '_') return false;
  return std::ranges::all_of(target, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The rules the installer applies to a signed release entry, checked before anything is written.
std::expected<void, std::string> check_release_values(const PublishOptions& options) {
  // Checked before the division is used as a folder name under --out.
  if (!core::is_division(options.division)) {
    return std::unexpected("Unknown division '" + options.division +
                           "': use fabrication, construction or robotics.");
  }
  // Only the success of the parse matters; the text goes into the entry as it was typed.
  if (!core::parse_semver(options.version)) {
    return std::unexpected("'" + options.version +
                           "' is not a semantic version such as 1.4.0 or 2.0.0-beta.1; the "
                           "installer would refuse the release.");
  }
  if (!valid_target(options.target)) {
    return std::unexpected("Invalid target '" + options.target +
                           "': use lower-case letters, digits, '-' and '_', e.g. windows-x64.");
  }
  // A minisign signature file is read line by line, so a line break would push part of the comment
  // onto the line meant for the next field.
  if (options.trusted_comment &&
      options.trusted_comment->find_first_of("\r\n") != std::string::npos) {
    return std::unexpected("The trusted comment must be a single line.");
  }
  return {};
}

// Shared by the early look at the file and the check on the bytes actually copied, so both
// refusals read the same.
std::string size_refusal(std::uint64_t bytes) {
  return "The package is " + std::to_string(bytes) + " bytes; the installer accepts packages of " +
         std::to_string(core::kMinPackageBytes) + " to " + std::to_string(core::kMaxPackageBytes) +
         " bytes.";
}

// A quick look before the key is unlocked and anything is copied.
std::expected<void, std::string> check_package_file(const std::filesystem::path& package) {
  // With an error code, a missing or unreachable file gives false here instead of an exception,
  // and a folder is refused the same way.
  std::error_code error;
  if (!std::filesystem::is_regular_file(package, error)) {
    return std::unexpected("The package " + package.string() + " is not a readable file.");
  }
  const std::uint64_t bytes = std::filesystem::file_size(package, error);
  // Has to come before the range check: on failure file_size returns the largest possible value,
  // which would be reported as an enormous package.
  if (error) return std::unexpected("Cannot read the package " + package.string() + ".");
  if (bytes < core::kMinPackageBytes || bytes > core::kMaxPackageBytes) {
    return std::unexpected(size_refusal(bytes));
  }
  return {};
}

}  // namespace

// Runs from cheap checks to lasting effects: the command line, the values, the package file, the
// key, then the copy and the signed manifest, and last the two moves into place. Each step returns
// on failure, so a later one can rely on those before it.
int publish_command(std::span<const std::string_view> arguments) {
  // Has to list each option read later, including valid-for, which expiry_from looks up.
  const auto line =
      read_command_line(arguments, {"division", "version", "target", "package", "secret-key", "out",
                                    "trusted-comment", "valid-for"});
  if (!line) return usage_error(line.error());
  // Answered before the required options are checked, so --help works on its own.
  if (line->help) {
    std::cout << publish_usage();
    return kExitSuccess;
  }
  const auto options = publish_options(*line);
  if (!options) return usage_error(options.error());
  if (auto checked = check_release_values(*options); !checked) return fail(checked.error());
  if (auto checked = check_package_file(options->package); !checked) return fail(checked.error());
  // Loaded before the folder is created, so a wrong password leaves nothing behind under --out.
  const auto key = load_signing_key(options->secret_key);
  if (!key) return fail(key.error());

  const std::filesystem::path folder = options->out / options->division;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code is tested rather than the return value, which is false when the folder already
  // exists.
  if (error) return fail("Cannot create " + folder.string() + ": " + error.message());

  // Staged in the folder it will be published in, so the final move stays within one directory.
  auto staged_package = StagedFile::create(folder);
  if (!staged_package) return fail(staged_package.error());
  const auto copied =
      copy_and_hash(options->package, staged_package->file(), core::kMaxPackageBytes);
  if (!copied) return fail(copied.error());
  // The source may have shrunk since check_package_file looked at it, so the copied count is
  // tested again; copy_and_hash has already enforced the upper limit.
  if (copied->bytes < core::kMinPackageBytes) return fail(size_refusal(copied->bytes));

  // Here the target comes before the version, unlike in PublishOptions. Both are strings, so
  // swapping them would still compile. Size and digest are those of the copy, not of the source
  // file.
  const core::Package package{options->division, options->target, options->version,
                              copied->bytes,     copied->sha256,  options->expires};
  const std::string file_name = core::package_file_name(package);
  // Signed and staged before either file is moved, so a signing failure leaves the published names
  // untouched.
  auto staged_manifest = stage_signed_manifest(folder, package, *key, options->trusted_comment);
  if (!staged_manifest) return fail(staged_manifest.error());

  // The package goes first, so the manifest never names a file that is not there yet.
  const std::filesystem::path package_path = folder / file_name;
  // Looked up by division and target without the version, so a newer release for the same target
  // goes to the same manifest path.
  const std::filesystem::path manifest_path =
      folder / core::manifest_entry(package.division, package.target).file;
  if (auto moved = staged_package->commit(package_path); !moved) return fail(moved.error());
  // The two moves are separate steps: if this one fails, the package is already at its published
  // path.
  if (auto moved = staged_manifest->file.commit(manifest_path); !moved) return fail(moved.error());

  std::cout << "Published " << package.division << ' ' << package.version << " for "
            << package.target << '\n'
            << "  package:  " << package_path.string() << " (" << package.bytes << " bytes, sha256 "
            << package.sha256 << ")\n"
            << "  manifest: " << manifest_path.string() << '\n'
            << "  " << expiry_report(package) << '\n';
  // Comes after both moves and does not affect the exit status.
  note_unless_built_in_key("publish", *staged_manifest, package, options->secret_key);
  return kExitSuccess;
}

}  // namespace morvex::release_tool
