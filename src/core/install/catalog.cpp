#include "core/install/catalog.h"

#include <morvex/build_constants.h>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/native_file.h"
#include "core/manifest/release.h"

namespace morvex::core {
namespace {

constexpr std::string_view kUnknownApplication = "Unknown application";
constexpr std::string_view kNotPublished =
    "A package for this platform has not been published yet.";
constexpr std::string_view kMacosPrefix = "macos-";
constexpr std::string_view kMacosUniversal = "macos-universal";
constexpr std::size_t kDigestPrefixLength = 12;

// Windows setup programs are .exe and macOS disk images .dmg; Linux builds ship self-extracting
// .run setup programs.
std::string_view package_extension(std::string_view target) {
  if (target == "windows-x64") return "exe";
  if (target.starts_with("linux-")) return "run";
  return "dmg";
}

// At most kManifestReadCap bytes: enough for the verifier to tell an oversized manifest.
std::expected<std::string, std::string> read_manifest_body(HttpResponse& response) {
  std::string body(kManifestReadCap, '\0');
  std::size_t filled = 0;
  while (filled < body.size()) {
    const auto count = response.read(std::as_writable_bytes(std::span(body).subspan(filled)));
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    filled += *count;
  }
  body.resize(filled);
  return body;
}

// At most kManifestReadCap bytes of the file; nothing when there is no such file.
std::expected<std::optional<std::string>, std::string> read_manifest_file(const base::Path& path) {
  if (const auto kind = base::file_kind(path); kind && *kind == base::FileKind::missing) {
    return std::nullopt;
  }
  auto file = base::NativeFile::open_to_read(path);
  if (!file) return std::unexpected("cannot read " + path.text() + ": " + file.error());
  std::string body(kManifestReadCap, '\0');
  std::size_t filled = 0;
  while (filled < body.size()) {
    const auto count = file->read(std::as_writable_bytes(std::span(body).subspan(filled)));
    if (!count) return std::unexpected("cannot read " + path.text());
    if (*count == 0) break;
    filled += *count;
  }
  body.resize(filled);
  return body;
}

}  // namespace

ReleaseSource ReleaseSource::built_in() {
  return ReleaseSource{.base_url = std::string(kReleaseBaseUrl),
                       .platform_target = std::string(kPlatformTarget),
                       .public_key_base64 = std::string(build::kReleasePublicKey)};
}

std::vector<std::string> candidate_targets(std::string_view platform_target) {
  std::vector<std::string> targets{std::string(platform_target)};
  // The universal build is not asked for twice.
  if (platform_target.starts_with(kMacosPrefix) && platform_target != kMacosUniversal) {
    targets.emplace_back(kMacosUniversal);
  }
  return targets;
}

std::string manifest_url(std::string_view base_url, std::string_view division,
                         std::string_view target) {
  return std::string(base_url) + "/" + std::string(division) + "/manifest-" + std::string(target) +
         ".json";
}

std::string package_file_name(const Package& package) {
  return "morvex-" + package.division + "-" + package.version + "-" + package.target + "-" +
         package.sha256.substr(0, kDigestPrefixLength) + "." +
         std::string(package_extension(package.target));
}

std::string package_url(std::string_view base_url, std::string_view division,
                        const Package& package) {
  return std::string(base_url) + "/" + std::string(division) + "/" + package_file_name(package);
}

std::expected<SignedRelease, std::string> fetch_signed_release(HttpClient& client,
                                                               std::string_view division,
                                                               const ReleaseSource& source) {
  if (!is_division(division)) return std::unexpected(std::string(kUnknownApplication));
  for (const std::string& target : candidate_targets(source.platform_target)) {
    auto url = manifest_url(source.base_url, division, target);
    auto response = client.get(url, source.manifest_timeout);
    if (!response) return std::unexpected(response.error());
    if (response->status() == 404) continue;
    if (auto failure = status_failure_text(*response)) return std::unexpected(std::move(*failure));
    auto body = read_manifest_body(*response);
    if (!body) return std::unexpected(body.error());
    auto package = verify_release(*body, division, target, source.public_key_base64);
    if (!package) return std::unexpected(std::move(package.error()));
    return SignedRelease{std::move(*package), std::move(*body), std::move(url)};
  }
  return std::unexpected(std::string(kNotPublished));
}

std::expected<Package, std::string> fetch_release(HttpClient& client, std::string_view division,
                                                  const ReleaseSource& source) {
  auto release = fetch_signed_release(client, division, source);
  if (!release) return std::unexpected(std::move(release.error()));
  return std::move(release->package);
}

std::expected<SignedRelease, std::string> read_signed_release(std::string_view division,
                                                              const ReleaseSource& source) {
  if (!is_division(division)) return std::unexpected(std::string(kUnknownApplication));
  for (const std::string& target : candidate_targets(source.platform_target)) {
    const auto path = source.folder / std::string(division) / ("manifest-" + target + ".json");
    auto body = read_manifest_file(path);
    if (!body) return std::unexpected(std::move(body.error()));
    if (!*body) continue;
    auto package = verify_release(**body, division, target, source.public_key_base64);
    if (!package) return std::unexpected(std::move(package.error()));
    return SignedRelease{std::move(*package), std::move(**body), path.text()};
  }
  return std::unexpected(std::string(kNotPublished));
}

std::expected<Package, std::string> preview_package(std::string_view division,
                                                    const ReleaseSource& source) {
  auto client = HttpClient::create(source.limits);
  if (!client) return std::unexpected(client.error());
  return fetch_release(*client, division, source);
}

}  // namespace morvex::core
