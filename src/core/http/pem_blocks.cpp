/*
 * Cuts a PEM text into labelled blocks in one scan, line by line. Each line is tried as a BEGIN
 * boundary, then as an END boundary, while the open label and the offset where its body starts
 * carry over between lines. The results are views into the caller's text, which must outlive them.
 */
#include "core/http/pem_blocks.h"

#include <cstddef>
#include <optional>

namespace morvex::core {
namespace {

constexpr std::string_view kDashes = "-----";

// The label of a "-----<keyword> <label>-----" line, trailing blanks and a CR allowed.
std::optional<std::string_view> boundary_label(std::string_view line, std::string_view keyword) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (!line.starts_with(kDashes) || !line.substr(kDashes.size()).starts_with(keyword)) {
    return std::nullopt;
  }
  line.remove_prefix(kDashes.size() + keyword.size());
  if (!line.ends_with(kDashes)) return std::nullopt;
  line.remove_suffix(kDashes.size());
  // Dashes within the label, as in "-----BEGIN A-----END A-----", mean boundaries run together, so
  // the line counts as none.
  if (line.find(kDashes) != std::string_view::npos) return std::nullopt;
  return line;
}

}  // namespace

std::vector<PemBlock> pem_blocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  std::optional<std::string_view> open_label;
  std::size_t body_start = 0;
  for (std::size_t line_start = 0; line_start < text.size();) {
    const std::size_t newline = text.find('\n', line_start);
    const std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const std::size_t next_line = newline == std::string_view::npos ? text.size() : newline + 1;
    if (const auto label = boundary_label(line, "BEGIN ")) {
      open_label = label;
      body_start = next_line;
    } else if (const auto end_label = boundary_label(line, "END ")) {
      if (open_label && *end_label == *open_label) {
        blocks.push_back({*open_label, text.substr(body_start, line_start - body_start)});
      }
      // Cleared on a mismatch too, so a later END line cannot close the abandoned block.
      open_label.reset();
    }
    line_start = next_line;
  }
  return blocks;
}

}  // namespace morvex::core
