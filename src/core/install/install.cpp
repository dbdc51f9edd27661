/*
 * Installs one release from start to end: reads its entry, compares the digest with the one the
 * caller expects, fetches the package into a private folder and runs it. FetchedPackage carries
 * the folder, the program path and the open file from the fetch step to the run step, so it must
 * outlive the setup run. Each step's failure ends the install with that step's text.
 */
#include "core/install/install.h"

#include <utility>

namespace morvex::core {
namespace {

constexpr std::string_view kReleaseChanged =
    "This release changed. Refresh the package list before installing.";

}  // namespace

std::expected<FetchedPackage, std::string> fetch_to_download_dir(ReleaseReader& reader,
                                                                 const Package& package,
                                                                 ProgressSink& events,
                                                                 MonotonicClock& clock) {
  // The directory goes on every return from here on, and after a setup run only once the setup
  // program has ended.
  auto directory = create_download_dir();
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto program = directory->path() / package_file_name(package);
  if (auto fetched = reader.fetch_package(package, program, events, clock); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }
  auto held = hold_verified_package(program, package);
  if (!held) return std::unexpected(std::move(held.error()));
  // Moving directory out empties the local one, so its destructor leaves the folder in place; from
  // here the returned value removes it.
  return FetchedPackage{package, std::move(*directory), std::move(program), std::move(*held)};
}

std::expected<void, SetupFailure> run_fetched_setup(const FetchedPackage& fetched,
                                                    ProgressSink& events) {
  const Package& package = fetched.package;
  // Sent before the setup starts, with both counts at the full package size, so the phase changes
  // while the progress stays complete.
  events.emit(Progress{package.division, kPhaseInstalling, package.bytes, package.bytes});
  return run_setup_program(fetched.program, fetched.held);
}

std::expected<void, std::string> install_release(ProgressSink& events, std::string_view division,
                                                 std::string_view sha256,
                                                 const ReleaseSource& source,
                                                 MonotonicClock& clock) {
  auto reader = ReleaseReader::open(source);
  if (!reader) return std::unexpected(std::move(reader.error()));

  auto release = reader->release(division);
  if (!release) return std::unexpected(std::move(release.error()));
  // Byte for byte: the page must install exactly the release it showed.
  if (release->package.sha256 != sha256) return std::unexpected(std::string(kReleaseChanged));

  // The package passed on carries the digest just compared, so hold_verified_package checks the
  // file against the same sha256 the caller gave.
  auto fetched = fetch_to_download_dir(*reader, release->package, events, clock);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  // fetched lives until this function returns, so the file stays held during the run, and the
  // folder is removed afterwards whether the setup succeeded or failed.
  auto ran = run_fetched_setup(*fetched, events);
  if (!ran) return std::unexpected(std::move(ran.error().text));
  return {};
}

}  // namespace morvex::core
