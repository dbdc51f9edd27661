// A strict reader for the manifest's JSON documents: one top-level object whose members of interest
// are known in advance. Every fault is described in one text that ends with the position where
// reading stopped, " at line <line> column <column>" (line from 1; column = bytes of that line read
// so far), for example:
//   "missing field `signed` at line 1 column 2"
//   "duplicate field `bytes` at line 1 column 40"
//   "invalid type: string \"x\", expected struct Envelope at line 1 column 3"
//   "invalid type: floating point `1.5`, expected u64 at line 1 column 12"
//   "trailing characters at line 2 column 1"
//   "EOF while parsing a value at line 1 column 0"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace morvex::core {

// A member and where its value goes: a JSON string, or a JSON integer from 0 to 2^64-1 written
// without sign, fraction or exponent. Members are required, except a string whose destination is
// an optional: that one may be absent, and is set only when present.
struct JsonField {
  std::string_view name;
  std::variant<std::string*, std::uint64_t*, std::optional<std::string>*> destination;
};

// Reads `json` as an object of kind `struct_name` (named in type errors as "struct <name>").
// Every required field must occur exactly once, an optional one at most once; members with other
// names are skipped whatever their value and nesting depth; only JSON white space may follow the
// object. Strings must be valid UTF-8 and free of raw control characters. On failure the
// destinations hold unspecified values.
std::expected<void, std::string> read_json_struct(std::string_view json,
                                                  std::string_view struct_name,
                                                  std::span<const JsonField> fields);

}  // namespace morvex::core
