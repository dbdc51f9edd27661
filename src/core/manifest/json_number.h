// JSON numbers as the manifest reader sees them: an unsigned or negative 64-bit integer when the
// text is a plain integer that fits, otherwise a double.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::core {

// A scanned JSON number, classified the way a typed reader sees it.
struct JsonNumber {
  // out_of_range: the magnitude is too large for a double.
  enum class Kind { unsigned_integer, negative_integer, floating, out_of_range };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t magnitude = 0;  // for the integer kinds
  double floating = 0;
};

// Classifies a well-formed JSON number token; `integral` says it has no fraction or exponent.
JsonNumber classify_json_number(std::string_view token, bool integral);

// How a type error names the number: "integer `5`", "integer `-5`", "floating point `1.5`".
std::string describe_json_number(const JsonNumber& number);

}  // namespace morvex::core
