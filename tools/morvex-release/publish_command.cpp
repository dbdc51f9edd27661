// `morvex-release publish`: the maker's publishing step. Signs a release entry for a package and
// writes both in the layout the installer fetches, refusing what the installer would refuse.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <optional>
#include <span>

#include "base/base64.h"
#include "core/install/catalog.h"
#include "core/manifest/minisign_sign.h"
#include "core/manifest/package.h"
#include "core/manifest/release.h"
#include "core/manifest/semver.h"
#include "tools/morvex-release/command_line.h"
#include "tools/morvex-release/exit_status.h"
#include "tools/morvex-release/file_read.h"
#include "tools/morvex-release/package_copy.h"
#include "tools/morvex-release/signing_key.h"
#include "tools/morvex-release/staged_file.h"

namespace morvex::release_tool {
namespace {

constexpr std::string_view kPublishUsage =
    "usage: morvex-release publish --division D --version V --target T --package FILE\n"
    "                              --secret-key KEY --out DIR [--trusted-comment TEXT]\n"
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

struct PublishOptions {
  std::string division;
  std::string version;
  std::string target;
  std::filesystem::path package;
  std::filesystem::path secret_key;
  std::filesystem::path out;
  std::optional<std::string> trusted_comment;
};

// Fails with a one-line reason when the command line is malformed; the values are checked later.
std::expected<PublishOptions, std::string> publish_options(const CommandLine& line) {
  if (!line.positional.empty()) {
    return std::unexpected("unexpected argument '" + std::string(line.positional.front()) + "'");
  }
  for (const std::string_view name :
       {"division", "version", "target", "package", "secret-key", "out"}) {
    if (line.option(name) == nullptr) {
      return std::unexpected("--" + std::string(name) + " is required");
    }
  }
  PublishOptions options{*line.option("division"),
                         *line.option("version"),
                         *line.option("target"),
                         *line.option("package"),
                         *line.option("secret-key"),
                         *line.option("out"),
                         std::nullopt};
  if (const std::string* comment = line.option("trusted-comment")) {
    options.trusted_comment = *comment;
  }
  return options;
}

int usage_error(std::string_view problem) {
  std::cerr << "morvex-release publish: " << problem << "\n\n" << kPublishUsage;
  return kExitUsage;
}

int fail(std::string_view message) {
  std::cerr << "morvex-release publish: " << message << '\n';
  return kExitFailure;
}

// The target names a folder entry and part of a URL: lower-case letters, digits, "-" and "_".
bool valid_target(std::string_view target) {
  if (target.empty() || target.front() == '-' || target.front() == '_') return false;
  return std::ranges::all_of(target, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The rules the installer applies to a signed release entry, checked before anything is written.
std::expected<void, std::string> check_release_values(const PublishOptions& options) {
  if (!core::is_division(options.division)) {
    return std::unexpected("Unknown division '" + options.division +
                           "': use fabrication, construction or robotics.");
  }
  if (!core::parse_semver(options.version)) {
    return std::unexpected("'" + options.version +
                           "' is not a semantic version such as 1.4.0 or 2.0.0-beta.1; the "
                           "installer would refuse the release.");
  }
  if (!valid_target(options.target)) {
    return std::unexpected("Invalid target '" + options.target +
                           "': use lower-case letters, digits, '-' and '_', e.g. windows-x64.");
  }
  if (options.trusted_comment &&
      options.trusted_comment->find_first_of("\r\n") != std::string::npos) {
    return std::unexpected("The trusted comment must be a single line.");
  }
  return {};
}

std::string size_refusal(std::uint64_t bytes) {
  return "The package is " + std::to_string(bytes) + " bytes; the installer accepts packages of " +
         std::to_string(core::kMinPackageBytes) + " to " + std::to_string(core::kMaxPackageBytes) +
         " bytes.";
}

// A quick look before the key is unlocked and anything is copied.
std::expected<void, std::string> check_package_file(const std::filesystem::path& package) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(package, error)) {
    return std::unexpected("The package " + package.string() + " is not a readable file.");
  }
  const std::uint64_t bytes = std::filesystem::file_size(package, error);
  if (error) return std::unexpected("Cannot read the package " + package.string() + ".");
  if (bytes < core::kMinPackageBytes || bytes > core::kMaxPackageBytes) {
    return std::unexpected(size_refusal(bytes));
  }
  return {};
}

// What minisign writes by default for a prehashed signature.
std::string default_trusted_comment(std::string_view file_name) {
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + std::string(file_name) +
         "\thashed";
}

std::string envelope_json(std::string_view signed_json, std::string_view signature_file) {
  return "{\"signed\":\"" + base::encode_base64(signed_json) + "\",\"signature\":\"" +
         base::encode_base64(signature_file) + "\"}\n";
}

// Verifies the manifest as written on disk, the way the installer will, against the public half of
// the signing key.
std::expected<void, std::string> self_check(const std::filesystem::path& manifest,
                                            const core::Package& package,
                                            const core::MinisignSecretKey& key) {
  const auto public_key = core::minisign_public_key_file(key);
  if (!public_key) return std::unexpected(public_key.error());
  const auto body = read_file_start(manifest.string(), core::kManifestReadCap);
  if (!body) return std::unexpected(body.error());
  const auto verified = core::verify_release(*body, package.division, package.target,
                                             base::encode_base64(*public_key));
  if (!verified) {
    return std::unexpected("The written manifest does not verify: " + verified.error());
  }
  if (*verified != package) {
    return std::unexpected("The written manifest does not describe the package.");
  }
  return {};
}

}  // namespace

int publish_command(std::span<const std::string_view> arguments) {
  const auto line = read_command_line(arguments, {"division", "version", "target", "package",
                                                  "secret-key", "out", "trusted-comment"});
  if (!line) return usage_error(line.error());
  if (line->help) {
    std::cout << kPublishUsage;
    return kExitSuccess;
  }
  const auto options = publish_options(*line);
  if (!options) return usage_error(options.error());
  if (auto checked = check_release_values(*options); !checked) return fail(checked.error());
  if (auto checked = check_package_file(options->package); !checked) return fail(checked.error());
  const auto key = load_signing_key(options->secret_key);
  if (!key) return fail(key.error());

  const std::filesystem::path folder = options->out / options->division;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Cannot create " + folder.string() + ": " + error.message());

  auto staged_package = StagedFile::create(folder);
  if (!staged_package) return fail(staged_package.error());
  const auto copied =
      copy_and_hash(options->package, staged_package->file(), core::kMaxPackageBytes);
  if (!copied) return fail(copied.error());
  if (copied->bytes < core::kMinPackageBytes) return fail(size_refusal(copied->bytes));

  const core::Package package{options->division, options->target, options->version, copied->bytes,
                              copied->sha256};
  const std::string file_name = core::package_file_name(package);
  const std::string signed_json = core::to_json(package);
  const auto signature = core::sign_minisign_prehashed(
      *key, signed_json, options->trusted_comment.value_or(default_trusted_comment(file_name)));
  if (!signature) return fail(signature.error());
  const std::string manifest = envelope_json(signed_json, *signature);
  if (manifest.size() > core::kMaxManifestBytes) {
    return fail("The manifest would be " + std::to_string(manifest.size()) +
                " bytes, more than the " + std::to_string(core::kMaxManifestBytes) +
                " the installer reads: shorten the trusted comment.");
  }

  auto staged_manifest = StagedFile::create(folder);
  if (!staged_manifest) return fail(staged_manifest.error());
  if (auto written = staged_manifest->file().write_all(std::as_bytes(std::span(manifest)));
      !written) {
    return fail("Cannot write the manifest: " + written.error());
  }
  if (auto flushed = staged_manifest->file().flush_to_disk(); !flushed) {
    return fail("Cannot write the manifest: " + flushed.error());
  }
  if (auto checked = self_check(staged_manifest->path(), package, *key); !checked) {
    return fail(checked.error());
  }

  // The package goes first, so the manifest never names a file that is not there yet.
  const std::filesystem::path package_path = folder / file_name;
  const std::filesystem::path manifest_path =
      folder / core::manifest_entry(package.division, package.target).file;
  if (auto moved = staged_package->commit(package_path); !moved) return fail(moved.error());
  if (auto moved = staged_manifest->commit(manifest_path); !moved) return fail(moved.error());

  std::cout << "Published " << package.division << ' ' << package.version << " for "
            << package.target << '\n'
            << "  package:  " << package_path.string() << " (" << package.bytes << " bytes, sha256 "
            << package.sha256 << ")\n"
            << "  manifest: " << manifest_path.string() << '\n';
  if (!core::verify_release(manifest, package.division, package.target)) {
    std::cerr << "morvex-release publish: note: " << options->secret_key.string()
              << " is not the release key built into this installer, which will refuse this "
                 "manifest.\n";
  }
  return kExitSuccess;
}

}  // namespace morvex::release_tool
