/*
 * Builds signed manifests by running the minisign program on temporary files and wrapping its
 * output in JSON. The signing path goes from the package's JSON text to a signature over exactly
 * those bytes, then both are base64-encoded into one envelope. Failures to read a file or to sign
 * surface as exceptions.
 */
#include "tests/support/release_signing.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace morvex::test {
namespace {

const std::filesystem::path kDevKeys = MORVEX_DEV_KEYS_DIR;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

}  // namespace

std::string dev_public_key_base64() {
  std::string key = read_file(kDevKeys / "release.pub.b64");
  // Drops trailing whitespace such as a final newline, so that the key compares equal to the bare
  // base64 text.
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back())))
    key.pop_back();
  return key;
}

std::string minisign_signature(std::string_view message, SignatureAlgorithm algorithm,
                               std::string_view trusted_comment) {
  TempDir dir("morvex-sign-");
  const std::filesystem::path message_file = dir.path() / "message";
  const std::filesystem::path signature_file = dir.path() / "message.minisig";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // minisign opens the file.
  std::ofstream(message_file, std::ios::binary)
      .write(message.data(), static_cast<std::streamsize>(message.size()));
  std::vector<std::string> argv = {"minisign", "-S",
                                   "-s",       (kDevKeys / "release.key").string(),
                                   "-m",       message_file.string(),
                                   "-x",       signature_file.string(),
                                   "-t",       std::string(trusted_comment)};
  if (algorithm == SignatureAlgorithm::legacy) argv.push_back("-l");
  const ProcessResult result = run_process(argv);
  if (result.exit_status != 0) throw std::runtime_error("minisign failed: " + result.err);
  return read_file(signature_file);
}

std::string base64_encode(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 5 bytes give 4 * 2 + 1 = 9. The returned length, 8 here, leaves out
  // the NUL, and the resize below cuts it off.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

std::string manifest_envelope(std::string_view signed_bytes, std::string_view signature_text) {
  // The base64 alphabet has no quotes or backslashes, so neither value needs JSON escaping.
  return "{\"signed\":\"" + base64_encode(signed_bytes) + "\",\"signature\":\"" +
         base64_encode(signature_text) + "\"}";
}

std::string signed_manifest(const core::Package& package) {
  // Serialised once, so that the signed bytes and the enveloped bytes are identical.
  const std::string entry = core::to_json(package);
  return manifest_envelope(entry, minisign_signature(entry));
}

}  // namespace morvex::test
