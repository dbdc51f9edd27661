// `morvex-release verify`: the installer's own check of a release manifest, run on a file before
// it is published.
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "core/manifest/package.h"
#include "core/manifest/release.h"
#include "tools/morvex-release/command_line.h"
#include "tools/morvex-release/exit_status.h"
#include "tools/morvex-release/expiry.h"
#include "tools/morvex-release/file_read.h"

namespace morvex::release_tool {
namespace {

// Printed to stdout for --help and to stderr after a usage problem.
constexpr std::string_view kVerifyUsage =
    "usage: morvex-release verify MANIFEST --division D --target T [--public-key-file FILE]\n"
    "\n"
    "Verifies a release manifest exactly as the installer does. Prints the signed release entry "
    "as\n"
    "one line of JSON and a line on its expiry, and exits 0; prints the installer's failure text\n"
    "and exits 1.\n"
    "\n"
    "  MANIFEST                the manifest file, e.g. manifest-windows-x64.json\n"
    "  --division D            the division it is published for: fabrication, construction or\n"
    "                          robotics\n"
    "  --target T              the platform target it is published for, e.g. windows-x64\n"
    "  --public-key-file FILE  a minisign public-key file to verify against instead of the\n"
    "                          release public key built into this program\n";

// Far more than a minisign public-key file ever holds.
constexpr std::size_t kPublicKeyFileCap = 4096;

int usage_error(std::string_view problem) {
  std::cerr << "morvex-release verify: " << problem << "\n\n" << kVerifyUsage;
  return kExitUsage;
}

// Prints the text without a prefix, so that the installer's failure text appears unchanged.
// Callers reporting a problem of this tool, such as an unreadable file, add the command name
// themselves.
int failure(std::string_view text) {
  std::cerr << text << '\n';
  return kExitFailure;
}

}  // namespace

// Reads the manifest, verifies it with either the given key or the built-in one, and prints the
// entry it found. Nothing is written to disk, and the exit status tells a wrong command line apart
// from a manifest that fails.
int verify_command(std::span<const std::string_view> arguments) {
  const auto line = read_command_line(arguments, {"division", "target", "public-key-file"});
  if (!line) return usage_error(line.error());
  if (line->help) {
    std::cout << kVerifyUsage;
    return kExitSuccess;
  }
  // No manifest and two manifests are both refused, which is also what makes positional.front()
  // valid below.
  if (line->positional.size() != 1) return usage_error("give exactly one MANIFEST file");
  const std::string* division = line->option("division");
  const std::string* target = line->option("target");
  // Both pointers are dereferenced in the verify_release calls, so the null checks must stay ahead
  // of them.
  if (!division) return usage_error("--division is required");
  if (!target) return usage_error("--target is required");

  // The installer never reads more than one byte past the limit; neither does this check.
  const std::string manifest_path(line->positional.front());
  // The extra byte lets an oversized manifest arrive longer than the limit, instead of cut to a
  // length that looks allowed.
  const auto body = read_file_start(manifest_path, core::kMaxManifestBytes + 1);
  if (!body) return failure("morvex-release verify: " + body.error());

  // Holds a default package until one of the two branches below assigns the real result; both do,
  // so the check after them sees a verification outcome.
  std::expected<core::Package, std::string> package;
  if (const std::string* key_path = line->option("public-key-file")) {
    // Same way of reading one byte more: a 4096-byte key file passes and one of 4097 bytes is
    // refused, rather than being cut short and failing later with a less clear message.
    const auto key_file = read_file_start(*key_path, kPublicKeyFileCap + 1);
    if (!key_file) return failure("morvex-release verify: " + key_file.error());
    if (key_file->size() > kPublicKeyFileCap) {
      return failure("morvex-release verify: " + *key_path + " is too large for a public-key file");
    }
    package = core::verify_release(*body, *division, *target, base::encode_base64(*key_file));
  } else {
    package = core::verify_release(*body, *division, *target);
  }
  // The reason comes from verify_release and is the whole output in this case; stdout stays empty.
  if (!package) return failure(package.error());
  // The JSON is made again from the parsed entry, not copied from the file, so it shows the values
  // as they were understood.
  std::cout << core::to_json(*package) << '\n' << expiry_report(*package) << '\n';
  return kExitSuccess;
}

}  // namespace morvex::release_tool
