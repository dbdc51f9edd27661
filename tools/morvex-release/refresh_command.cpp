// `morvex-release refresh`: signs a published release entry again with a later expiry, changing
// nothing else, so that a maker keeps releases current on a schedule without publishing anew.
#include <iostream>
#include <optional>
#include <span>

#include "base/base64.h"
#include "core/install/catalog.h"
#include "core/manifest/minisign_sign.h"
#include "core/manifest/release.h"
#include "tools/morvex-release/command_line.h"
#include "tools/morvex-release/exit_status.h"
#include "tools/morvex-release/expiry.h"
#include "tools/morvex-release/file_read.h"
#include "tools/morvex-release/signed_manifest.h"
#include "tools/morvex-release/signing_key.h"

namespace morvex::release_tool {
namespace {

// Ends at --out because refresh_usage appends the --valid-for and --trusted-comment help. An
// option added to the command belongs both here and in the name list given to read_command_line.
constexpr std::string_view kRefreshUsage =
    "usage: morvex-release refresh --division D --target T --secret-key KEY --out DIR\n"
    "                              [--valid-for DAYS] [--trusted-comment TEXT]\n"
    "\n"
    "Signs the release published in DIR for a division and target again, with a new expiry and\n"
    "nothing else changed: the same package, version, size and sha256. The manifest must verify\n"
    "against KEY; the package file is left as it is.\n"
    "\n"
    "  --division D          fabrication, construction or robotics\n"
    "  --target T            the platform target, e.g. windows-x64 or linux-x64\n"
    "  --secret-key KEY      the minisign secret-key file the release was signed with\n"
    "  --out DIR             the published folder, as the release server serves it\n";

std::string refresh_usage() {
  return std::string(kRefreshUsage) + std::string(kValidForUsage) +
         "  --trusted-comment T   the signature's trusted comment (default: timestamp and file "
         "name)\n";
}

// For a command line that is itself wrong, so the usage text follows the problem. A well-formed
// request that cannot be carried out goes through fail instead, which prints one line and returns
// a different status.
int usage_error(std::string_view problem) {
  std::cerr << "morvex-release refresh: " << problem << "\n\n" << refresh_usage();
  return kExitUsage;
}

int fail(std::string_view message) {
  std::cerr << "morvex-release refresh: " << message << '\n';
  return kExitFailure;
}

// The entry published at `manifest`, as the installer reads it with the key's public half.
std::expected<core::Package, std::string> published_entry(const std::filesystem::path& manifest,
                                                          std::string_view division,
                                                          std::string_view target,
                                                          const core::MinisignSecretKey& key) {
  // The cap bounds how much is read, whatever file the path turns out to name.
  const auto body = read_file_start(manifest.string(), core::kManifestReadCap);
  if (!body) return std::unexpected(body.error());
  // The public half is derived from the secret key, so no separate public-key file is needed.
  // Passing it to verify_release replaces the built-in release key, which lets a maker refresh
  // releases signed with another key.
  const auto public_key = core::minisign_public_key_file(key);
  if (!public_key) return std::unexpected(public_key.error());
  // Verifying before signing again matters: without it, an entry altered in the folder would be
  // given a fresh, valid signature.
  auto package = core::verify_release(*body, division, target, base::encode_base64(*public_key));
  if (!package) {
    return std::unexpected(manifest.string() +
                           " does not verify with this key: " + package.error());
  }
  return package;
}

}  // namespace

// Checks run from cheap to costly: the command line first, then the key, which may prompt for a
// password, then the published entry. The old manifest stays in place until commit succeeds, so a
// return before that point leaves the release as it was.
int refresh_command(std::span<const std::string_view> arguments) {
  const auto line = read_command_line(
      arguments, {"division", "target", "secret-key", "out", "valid-for", "trusted-comment"});
  if (!line) return usage_error(line.error());
  // Looked at before the required options, so that --help works alone.
  if (line->help) {
    std::cout << refresh_usage();
    return kExitSuccess;
  }
  if (!line->positional.empty()) {
    return usage_error("unexpected argument '" + std::string(line->positional.front()) + "'");
  }
  // option() gives null for an option that was not passed. This loop is what allows the four to be
  // dereferenced below without a check; a new required option must be added here before it is used
  // that way.
  for (const std::string_view name : {"division", "target", "secret-key", "out"}) {
    if (line->option(name) == nullptr)
      return usage_error("--" + std::string(name) + " is required");
  }
  // Worked out before the key is loaded, so a bad --valid-for is reported without asking for a
  // password first.
  const auto expires = expiry_from(*line);
  if (!expires) return usage_error(expires.error());
  const std::string& division = *line->option("division");
  const std::string& target = *line->option("target");
  // The division becomes a folder name under --out further down, so only known names may pass this
  // point.
  if (!core::is_division(division)) {
    return fail("Unknown division '" + division + "': use fabrication, construction or robotics.");
  }
  // Left empty when the option is absent, which tells stage_signed_manifest to build the default
  // comment.
  std::optional<std::string> trusted_comment;
  if (const std::string* comment = line->option("trusted-comment")) {
    // A minisign signature file is made of lines and the trusted comment has one of them, so a
    // line break inside it would push the rest into the place of the next field.
    if (comment->find_first_of("\r\n") != std::string::npos) {
      return fail("The trusted comment must be a single line.");
    }
    trusted_comment = *comment;
  }
  const std::filesystem::path secret_key = *line->option("secret-key");
  const auto key = load_signing_key(secret_key);
  if (!key) return fail(key.error());

  // With --out site and --division robotics the folder is site/robotics; the target only affects
  // the file name, which manifest_entry supplies.
  const std::filesystem::path folder = std::filesystem::path(*line->option("out")) / division;
  const std::filesystem::path manifest_path = folder / core::manifest_entry(division, target).file;
  const auto published = published_entry(manifest_path, division, target, *key);
  if (!published) return fail(published.error());

  // A copy, so that the old entry is still there for the "was" line of the report. Only the expiry
  // is replaced; the other fields go into the new signature as they were verified.
  core::Package package = *published;
  package.expires = *expires;
  // Staged in the folder of the final file, so that the commit is a rename within one directory.
  auto staged = stage_signed_manifest(folder, package, *key, trusted_comment);
  if (!staged) return fail(staged.error());
  // This is the step that replaces the published manifest. If it fails, the destructor of the
  // staged file removes the temporary one.
  if (auto moved = staged->file.commit(manifest_path); !moved) return fail(moved.error());

  std::cout << "Refreshed " << package.division << ' ' << package.version << " for "
            << package.target << '\n'
            << "  manifest: " << manifest_path.string() << '\n'
            << "  was:      " << expiry_report(*published) << '\n'
            << "  now:      " << expiry_report(package) << '\n';
  // Only a note: the manifest is already in place and the exit status stays success, since signing
  // with a key other than the built-in one is allowed.
  note_unless_built_in_key("refresh", *staged, package, secret_key);
  return kExitSuccess;
}

}  // namespace morvex::release_tool
