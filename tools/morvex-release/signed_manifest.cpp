/*
 * Turns a package entry into signed manifest text and leaves it in a temporary file that the
 * caller must commit. The entry is serialised once, signed, and wrapped with its signature in a
 * small JSON envelope. The envelope is written, flushed, read back from disk and verified before
 * the staged file is handed over. A failure at any step returns an error text, and the staged
 * file, if there is one by then, is removed by its destructor.
 */
#include "tools/morvex-release/signed_manifest.h"

#include <ctime>
#include <iostream>
#include <span>

#include "base/base64.h"
#include "core/install/catalog.h"
#include "core/manifest/minisign_sign.h"
#include "core/manifest/release.h"
#include "tools/morvex-release/file_read.h"

namespace morvex::release_tool {
namespace {

// What minisign writes by default for a prehashed signature.
std::string default_trusted_comment(std::string_view file_name) {
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + std::string(file_name) +
         "\thashed";
}

// Base64 has no characters that JSON must escape, so plain concatenation is enough. It also keeps
// the signed bytes exact: a reader decodes the very string that was signed, whatever its spacing
// or field order.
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
  // Read from the path rather than taken from memory, so that a fault in writing shows up here
  // too.
  const auto body = read_file_start(manifest.string(), core::kManifestReadCap);
  if (!body) return std::unexpected(body.error());
  const auto verified = core::verify_release(*body, package.division, package.target,
                                             base::encode_base64(*public_key));
  if (!verified) {
    return std::unexpected("The written manifest does not verify: " + verified.error());
  }
  // A good signature only proves that the bytes are the signed ones. This comparison catches a
  // value that to_json or the parser changed on the way, which would otherwise be published with a
  // valid signature.
  if (*verified != package) {
    return std::unexpected("The written manifest does not describe the package.");
  }
  return {};
}

}  // namespace

std::expected<StagedManifest, std::string> stage_signed_manifest(
    const std::filesystem::path& folder, const core::Package& package,
    const core::MinisignSecretKey& key, const std::optional<std::string>& trusted_comment) {
  // The same string must go to the signer and into the envelope, or the signature would not match.
  const std::string signed_json = core::to_json(package);
  const auto signature = core::sign_minisign_prehashed(
      key, signed_json,
      trusted_comment.value_or(default_trusted_comment(core::package_file_name(package))));
  if (!signature) return std::unexpected(signature.error());
  const std::string manifest = envelope_json(signed_json, *signature);
  // Base64 turns 3 bytes into 4 characters, so a 300-byte trusted comment adds about 400 to the
  // manifest. Checked before a file is created.
  if (manifest.size() > core::kMaxManifestBytes) {
    return std::unexpected("The manifest would be " + std::to_string(manifest.size()) +
                           " bytes, more than the " + std::to_string(core::kMaxManifestBytes) +
                           " the installer reads: shorten the trusted comment.");
  }

  auto staged = StagedFile::create(folder);
  if (!staged) return std::unexpected(staged.error());
  if (auto written = staged->file().write_all(std::as_bytes(std::span(manifest))); !written) {
    return std::unexpected("Cannot write the manifest: " + written.error());
  }
  // Flushed before the caller can rename it, so that the final name does not come to stand for
  // data still waiting to be written.
  if (auto flushed = staged->file().flush_to_disk(); !flushed) {
    return std::unexpected("Cannot write the manifest: " + flushed.error());
  }
  if (auto checked = self_check(staged->path(), package, key); !checked) {
    return std::unexpected(checked.error());
  }
  // The text is kept along with the file so that note_unless_built_in_key can check it after the
  // file has been moved.
  return StagedManifest{std::move(*staged), manifest};
}

void note_unless_built_in_key(std::string_view command, const StagedManifest& manifest,
                              const core::Package& package, const std::filesystem::path& key_path) {
  // Without a key argument verify_release uses the built-in release key; success prints nothing.
  if (core::verify_release(manifest.text, package.division, package.target)) return;
  std::cerr << "morvex-release " << command << ": note: " << key_path.string()
            << " is not the release key built into this installer, which will refuse this "
               "manifest.\n";
}

}  // namespace morvex::release_tool
