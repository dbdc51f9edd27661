// Progress on the terminal, as command-line tools show it: one line per app, rewritten in place
// (phase, bytes, rate). Writes nothing when not enabled (--quiet, or no terminal).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/progress.h"

namespace morvex::host {

enum class TerminalKind {
  none,      // not a terminal: nothing is written
  lines,     // a console without cursor movement: one line per change of phase
  in_place,  // lines rewritten in place
};

// The kind of standard error; on Windows, turns on the console's cursor sequences where it can.
TerminalKind standard_error_terminal();

class TerminalProgress final : public core::ProgressSink {
 public:
  TerminalProgress(std::vector<std::string> divisions, TerminalKind kind);

  void emit(const core::Progress& progress) noexcept override;
  // The app's last word: "installed 1.2.3", "failed: ...".
  void finish(std::string_view division, std::string_view text) noexcept;

 private:
  struct Line {
    std::string division;
    std::string text = "waiting";
    std::string_view phase{};
    std::chrono::steady_clock::time_point started{};
  };

  void update(std::string_view division, std::string text, bool new_phase);
  void draw(std::size_t changed);

  TerminalKind kind_;
  std::mutex mutex_;
  std::vector<Line> lines_;
  bool drawn_ = false;
};

}  // namespace morvex::host
