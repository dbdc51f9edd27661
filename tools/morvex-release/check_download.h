// For `morvex-release check --download`: fetches the package that a verified release entry names
// and puts it through the installer's own download step and checks, without running it.
#pragma once

#include <expected>
#include <string>

#include "core/install/catalog.h"
#include "core/manifest/package.h"

namespace morvex::release_tool {

// Downloads into a fresh download directory, which is removed again before returning. Fails with
// the installer's own failure text.
std::expected<void, std::string> check_download(const core::Package& package,
                                                const core::ReleaseSource& source);

}  // namespace morvex::release_tool
