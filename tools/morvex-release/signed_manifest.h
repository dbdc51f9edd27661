// Signing a release entry into a manifest staged beside its final place, checked the way the
// installer will read it. Shared by publish and refresh.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/manifest/minisign_secret_key.h"
#include "core/manifest/package.h"
#include "tools/morvex-release/staged_file.h"

namespace morvex::release_tool {

struct StagedManifest {
  StagedFile file;
  std::string text;
};

// A staged manifest in `folder` over `package`, signed with `key`; the trusted comment defaults to
// minisign's (timestamp and package file name). Verified as written against the key's public half.
std::expected<StagedManifest, std::string> stage_signed_manifest(
    const std::filesystem::path& folder, const core::Package& package,
    const core::MinisignSecretKey& key, const std::optional<std::string>& trusted_comment);

// Warns on stderr, for `command`, when the manifest will not verify against the release key built
// into this program (and so into the installer built with it).
void note_unless_built_in_key(std::string_view command, const StagedManifest& manifest,
                              const core::Package& package, const std::filesystem::path& key_path);

}  // namespace morvex::release_tool
