// verify_release on a valid manifest (tests/fixtures/manifests/valid.json, prehashed signature)
// against raw OpenSSL Ed25519 verification of the same signature, measured in the same run.
//
// Peers, each given the raw 32-byte public key, the signature bytes and the signed entry:
//   raw_ed25519_signature: BLAKE2b-512 of the entry, then one Ed25519 verification, the least any
//                          verifier of this signature must do;
//   raw_ed25519_minisign:  the same plus the Ed25519 verification of the global signature over the
//                          signature and trusted comment, which verify_release must also check.
// Each peer builds its OpenSSL key object per verification, as verify_release does.
// The ratios printed at the end are throughput of verify_release / throughput of a peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/base64.h"
#include "core/manifest/release.h"

namespace {

struct EvpPkeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct EvpMdCtxFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream contents;
  contents << in.rdbuf();
  return std::move(contents).str();
}

std::string json_member(const std::string& json, const std::string& name) {
  const std::string opening = "\"" + name + "\":\"";
  const std::size_t start = json.find(opening) + opening.size();
  return json.substr(start, json.find('"', start) - start);
}

std::string line(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i)
    start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

std::string decoded(const std::string& base64) {
  const auto bytes = morvex::base::decode_base64(base64);
  if (!bytes) throw std::runtime_error(bytes.error());
  return *bytes;
}

// The valid fixture and its parts, pulled apart once, outside any timing.
struct Manifest {
  std::string body;
  std::string public_key_base64;
  std::string public_key;  // 32 raw bytes
  std::string entry;       // the signed bytes
  std::string signature;   // 64 raw bytes
  std::string global_signature;
  std::string trusted_comment;

  static const Manifest& get() {
    static const Manifest manifest = [] {
      Manifest m;
      const std::string source = MORVEX_SOURCE_DIR;
      m.body = read_file(source + "/tests/fixtures/manifests/valid.json");
      const std::string key_file = read_file(source + "/keys/dev/release.pub");
      m.public_key_base64 = morvex::base::encode_base64(key_file);
      m.public_key = decoded(line(key_file, 1)).substr(10);
      m.entry = decoded(json_member(m.body, "signed"));
      const std::string signature_file = decoded(json_member(m.body, "signature"));
      m.signature = decoded(line(signature_file, 1)).substr(10);
      m.trusted_comment = line(signature_file, 2).substr(std::string("trusted comment: ").size());
      m.global_signature = decoded(line(signature_file, 3));
      return m;
    }();
    return manifest;
  }
};

const unsigned char* bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

bool raw_ed25519_verify(const std::string& public_key, const std::string& signature,
                        const std::string& message) {
  const std::unique_ptr<EVP_PKEY, EvpPkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key), public_key.size()));
  const std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree> context(EVP_MD_CTX_new());
  return key && context &&
         EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(message),
                          message.size()) == 1;
}

bool raw_verify_signature(const Manifest& m) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(m.entry.data(), m.entry.size(), digest.data(), &size, EVP_blake2b512(), nullptr) !=
      1) {
    return false;
  }
  return raw_ed25519_verify(m.public_key, m.signature,
                            std::string(reinterpret_cast<const char*>(digest.data()), size));
}

void verify_release(benchmark::State& state) {
  const Manifest& m = Manifest::get();
  for (auto _ : state) {
    auto package =
        morvex::core::verify_release(m.body, "fabrication", "linux-x64", m.public_key_base64);
    if (!package) {
      state.SkipWithError(package.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(package);
  }
}

void raw_ed25519_signature(benchmark::State& state) {
  const Manifest& m = Manifest::get();
  for (auto _ : state) {
    if (!raw_verify_signature(m)) {
      state.SkipWithError("the raw signature check failed");
      break;
    }
  }
}

void raw_ed25519_minisign(benchmark::State& state) {
  const Manifest& m = Manifest::get();
  for (auto _ : state) {
    if (!raw_verify_signature(m) ||
        !raw_ed25519_verify(m.public_key, m.global_signature, m.signature + m.trusted_comment)) {
      state.SkipWithError("the raw signature checks failed");
      break;
    }
  }
}

BENCHMARK(verify_release);
BENCHMARK(raw_ed25519_signature);
BENCHMARK(raw_ed25519_minisign);

// Keeps the median real and CPU time per iteration of each benchmark for the ratios. On a shared
// machine the CPU-time ratio is the steadier of the two.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
  }

  void print_ratios() const {
    const auto ours = times_.find("verify_release");
    if (ours == times_.end()) return;
    std::printf("\nthroughput ratio verify_release / peer (medians)      real time   CPU time\n");
    for (const auto& [name, time] : times_) {
      if (name == ours->first) continue;
      std::printf("  vs %-48s %9.3f  %9.3f\n", name.c_str(), time.real / ours->second.real,
                  time.cpu / ours->second.cpu);
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Repeat with the benchmarks interleaved, so that a busy machine affects each side alike. Flags
  // given on the command line come later and win.
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::vector<char*> arguments = {argv[0], repetitions.data(), interleave.data(),
                                  aggregates.data()};
  for (int i = 1; i < argc; ++i)
    arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
