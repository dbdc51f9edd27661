/*
 * Builds the JSON text of a package by appending to one string, with text members quoted and
 * escaped and the size written as a bare number.
 */
#include "core/manifest/package.h"

#include <cstdio>

#include "core/manifest/utc_time.h"

namespace morvex::core {
namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the control-character
    // test below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string to_json(const Package& package) {
  std::string out = "{\"division\":";
  append_json_string(out, package.division);
  out += ",\"target\":";
  append_json_string(out, package.target);
  out += ",\"version\":";
  append_json_string(out, package.version);
  out += ",\"bytes\":" + std::to_string(package.bytes) + ",\"sha256\":";
  append_json_string(out, package.sha256);
  if (package.expires) {
    out += ",\"expires\":";
    append_json_string(out, format_utc_time(*package.expires));
  }
  out += '}';
  return out;
}

}  // namespace morvex::core
