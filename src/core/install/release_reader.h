// Where releases are read from: an HTTPS server (the release server or a company mirror of its
// tree) or a folder holding that tree. Whatever the place, a release is verified with the source's
// key and a package checked against its signed size and digest, so a place can make an app fail
// but never make a different package run.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "base/path.h"
#include "core/http/client.h"
#include "core/install/catalog.h"
#include "core/install/journal.h"
#include "core/install/progress.h"

namespace morvex::core {

class ReleaseReader {
 public:
  // source must outlive the reader. Fails when the HTTPS client cannot be built.
  static std::expected<ReleaseReader, std::string> open(const ReleaseSource& source,
                                                        Journal& journal = Journal::none());

  std::expected<SignedRelease, std::string> release(std::string_view division);

  // Where the package of a release is read from: its address or its path.
  std::string package_location(const Package& package) const;

  // Writes the package into a new file at destination, checked as it arrives, with progress.
  std::expected<void, std::string> fetch_package(const Package& package,
                                                 const base::Path& destination,
                                                 ProgressSink& events, MonotonicClock& clock,
                                                 base::FileMode mode = base::FileMode::owner_only);

 private:
  ReleaseReader(const ReleaseSource& source, Journal& journal, std::optional<HttpClient> client)
      : source_(&source), journal_(&journal), client_(std::move(client)) {}

  std::expected<void, std::string> download(const Package& package, const base::Path& destination,
                                            ProgressSink& events, MonotonicClock& clock,
                                            base::FileMode mode);

  const ReleaseSource* source_;
  Journal* journal_;
  std::optional<HttpClient> client_;  // none for a folder
};

}  // namespace morvex::core
