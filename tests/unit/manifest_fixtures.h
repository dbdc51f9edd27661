// Access to the signed manifest fixtures (made by tests/fixtures/make-fixtures) and the keys that
// signed them.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace morvex::test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream contents;
  contents << in.rdbuf();
  return std::move(contents).str();
}

inline std::string manifest_fixture(std::string_view name) {
  return read_file(std::string(MORVEX_TEST_FIXTURES) + "/manifests/" + std::string(name) + ".json");
}

// The development key's public half as the build takes it: base64 of the public-key file.
inline std::string dev_public_key() {
  return base::encode_base64(read_file(std::string(MORVEX_SOURCE_DIR) + "/keys/dev/release.pub"));
}

inline std::string other_public_key() {
  return base::encode_base64(read_file(std::string(MORVEX_TEST_FIXTURES) + "/keys/other.pub"));
}

// Appends instead of "\"" + std::string(...): g++ 12 warns falsely (-Wrestrict) about that at -O3.
inline std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// The two members of a fixture manifest, which make-fixtures writes as
// {"signed":"<base64>","signature":"<base64>"}.
struct EnvelopeParts {
  std::string signed_base64;
  std::string signature_base64;
};

inline EnvelopeParts envelope_parts(std::string_view manifest) {
  const auto member = [manifest](std::string_view name) {
    const std::string opening = json_string(name) + ":\"";
    const std::size_t start = manifest.find(opening);
    if (start == std::string_view::npos) throw std::runtime_error("fixture lacks " + opening);
    const std::size_t value = start + opening.size();
    return std::string(manifest.substr(value, manifest.find('"', value) - value));
  };
  return {member("signed"), member("signature")};
}

// An envelope from raw JSON member values (already quoted and escaped as needed).
inline std::string envelope_json(std::string_view signed_json, std::string_view signature_json) {
  return "{\"signed\":" + std::string(signed_json) +
         ",\"signature\":" + std::string(signature_json) + "}";
}

}  // namespace morvex::test
