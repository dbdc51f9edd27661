// What a fuzz target checks beyond "no crash": a promise of the code under test that does not hold
// aborts, which the engine (or the replay) reports as a finding with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace morvex::fuzz {

inline void require(bool promise, std::string_view what) {
  if (promise) return;
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The input cut at each NUL byte: the fuzzer's way to hand a target several strings.
inline std::vector<std::string_view> split_at_nul(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = input.find('\0');
    parts.push_back(input.substr(0, end));
    if (end == std::string_view::npos) return parts;
    input.remove_prefix(end + 1);
  }
}

}  // namespace morvex::fuzz
