#include "host/deploy/terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "host/deploy/redact.h"

namespace morvex::host {
namespace {

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

}  // namespace

TerminalProgress::TerminalProgress(std::vector<std::string> divisions, TerminalKind kind)
    : kind_(kind) {
  for (std::string& division : divisions)
    lines_.push_back(Line{.division = std::move(division)});
}

void TerminalProgress::emit(const core::Progress& progress) noexcept {
  if (kind_ == TerminalKind::none) return;
  try {
    const std::lock_guard lock(mutex_);
    const auto line = std::ranges::find(lines_, progress.division, &Line::division);
    if (line == lines_.end()) return;
    const bool new_phase = line->phase != progress.phase;
    if (new_phase) {
      line->phase = progress.phase;
      line->started = std::chrono::steady_clock::now();
    }
    std::string text(progress.phase);
    if (progress.phase == core::kPhaseDownloading) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - line->started).count();
      text += "  " + megabytes(static_cast<double>(progress.received)) + " of " +
              megabytes(static_cast<double>(progress.total));
      if (seconds > 0.2)
        text += "  " + megabytes(static_cast<double>(progress.received) / seconds) + "/s";
    }
    line->text = std::move(text);
    if (kind_ == TerminalKind::in_place || new_phase) {
      draw(static_cast<std::size_t>(line - lines_.begin()));
    }
  } catch (...) {
    // Progress that cannot be shown is dropped.
  }
}

void TerminalProgress::finish(std::string_view division, std::string_view text) noexcept {
  if (kind_ == TerminalKind::none) return;
  try {
    const std::lock_guard lock(mutex_);
    const auto line = std::ranges::find(lines_, division, &Line::division);
    if (line == lines_.end()) return;
    line->text = std::string(text);
    line->phase = "finished";
    draw(static_cast<std::size_t>(line - lines_.begin()));
  } catch (...) {
  }
}

void TerminalProgress::draw(std::size_t changed) {
  std::string out;
  const auto format = [](const Line& line) {
    std::string row = line.division;
    row.resize(std::max<std::size_t>(row.size() + 1, 14), ' ');
    return row + line.text;
  };
  if (kind_ == TerminalKind::lines) {
    out = format(lines_[changed]) + "\n";
  } else {
    // Back to the first line, then every line again, each cleared first.
    if (drawn_) out = "\x1b[" + std::to_string(lines_.size()) + "F";
    for (const Line& line : lines_)
      out += "\x1b[2K" + format(line) + "\n";
    drawn_ = true;
  }
  std::fputs(redact_credentials(out).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace morvex::host
