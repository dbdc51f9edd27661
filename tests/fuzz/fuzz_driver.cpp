// A small coverage-guided driver for a libFuzzer-style target (LLVMFuzzerTestOneInput), for a
// toolchain without libFuzzer. When the code under test is compiled with
// -fsanitize-coverage=trace-pc, every basic block it enters reports here; inputs that reach a new
// (edge, hit-count class) pair join the corpus. Without that instrumentation it still runs, as a
// plain mutation fuzzer.
//
//   fuzz_driver [--seconds N] [--seed N] [--findings DIR] CORPUS_DIR [SEED_DIR...]
//   fuzz_driver --run FILE...            runs the target once on each file, e.g. to replay a
//   finding
//
// New corpus entries are written to CORPUS_DIR. An input that crashes the target (a signal, an
// abort or a sanitizer report) is written to DIR/crash-input before the process ends; one that runs
// longer than a second is written to DIR/slow-<hash>.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// Runs one target function over and over on mutated inputs and keeps those that reach something
// new. main reads the options and either replays named files or calls fuzz, which loads the
// corpus, runs it once to learn what is already covered, then loops: pick an entry, mutate it, run
// it, save it if its result asks for that. The coverage hook fills g_hits during a run, and
// run_target folds it into g_seen afterwards. The crash handlers find the running input through
// g_current_input and g_crash_path, so both must be set before the target can die.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A power of two, so an index can be cut to size with a mask, and a multiple of eight, which the
// word-wise scan in run_target relies on.
constexpr std::size_t kMapSize = std::size_t{1} << 16;
constexpr std::size_t kMaxInputBytes = 20000;  // a little beyond the manifest limit

// Cleared at the start of each run. A count stops at 255 instead of wrapping to 0, which would
// make a busy edge look unvisited.
std::array<std::uint8_t, kMapSize> g_hits;  // hit counts of the current run, per edge
// Each byte is the OR of the single-bit values from hit_class. It is not reset between runs, so
// coverage only grows during the life of the process.
std::array<std::uint8_t, kMapSize> g_seen;  // every hit-count class seen so far, per edge
// The shifted hash of the block entered last. It goes back to 0 before each run, so the same path
// through the target marks the same map entries every time.
std::uintptr_t g_previous_block = 0;

// The input being run and where to leave it if the run dies; read from signal context.
const std::string* g_current_input = nullptr;
// While this is empty nothing is saved on a crash, which is how replay leaves an earlier finding
// alone.
std::string g_crash_path;

}  // namespace

// Called by -fsanitize-coverage=trace-pc at the start of every instrumented basic block.
extern "C" void __sanitizer_cov_trace_pc() {
  // The return address lies in the block that made this call, so it identifies the block without
  // any table.
  auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Mixes the address so that nearby blocks land far apart. The shift below keeps the top 24 bits
  // of the product, and the mask then uses 16 of them.
  block = (block ^ (block >> 15)) * 0x9E3779B97F4A7C15u;
  block >>= 40;
  // Combining this block with the one before it counts edges, not blocks. Different edges may
  // share an entry, which only blurs the feedback a little.
  std::uint8_t& hits = g_hits[(block ^ g_previous_block) & (kMapSize - 1)];
  if (hits != 0xFF) ++hits;
  // The shift gives an edge a direction: without it A to B and B to A would share an entry, and
  // every block that loops to itself would land on entry 0.
  g_previous_block = block >> 1;
}

namespace {

// Async-signal-safe: only open, write and close.
void save_current_input() {
  // The pointer is null outside a run, so a fault in the driver's own code writes no input.
  if (g_current_input == nullptr || g_crash_path.empty()) return;
  const int fd = ::open(g_crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const char* data = g_current_input->data();
  std::size_t left = g_current_input->size();
  // write may take fewer bytes than asked, so the loop goes on from where it stopped and gives up
  // on an error or when nothing is taken.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

// Saves the input, then restores the default action and raises the signal again, so the process
// still ends by that signal and whoever started it can see which one it was.
void on_fatal_signal(int signal_number) {
  save_current_input();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_crash_handlers() {
  // SIGABRT is in the list because a target reports a broken promise by calling abort.
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    ::signal(signal_number, on_fatal_signal);
  }
#if defined(__SANITIZE_ADDRESS__)
  // With AddressSanitizer built in, its report ends the process too, so the same save is hooked in
  // there.
  __sanitizer_set_death_callback(save_current_input);
#endif
}

// Maps a count to a class with one bit of its own, or to 0 for no hits, so that a byte of g_seen
// can hold a set of classes. Counts of 4 to 7 all give 8: going from 5 to 6 loop rounds is nothing
// new, while going from 7 to 8 moves on to class 16 and is.
std::uint8_t hit_class(std::uint8_t hits) {
  if (hits <= 2) return hits;
  if (hits == 3) return 4;
  if (hits < 8) return 8;
  if (hits < 16) return 16;
  if (hits < 32) return 32;
  if (hits < 128) return 64;
  return 128;
}

// Names a file by its content with the 64-bit FNV-1a hash. The same bytes give the same name, so
// saving an input twice leaves one file.
std::string hex_hash(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes)
    hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3u;
  // Sixteen hex digits and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return std::move(contents).str();
}

// Replaces an existing file. The stream is a temporary, so the file is closed before the function
// returns.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct RunResult {
  // Set when some edge reached a hit class that no earlier run of this process had reached on it.
  bool new_coverage = false;
  // Time spent in the target alone, without the scan of the map.
  std::chrono::nanoseconds duration{};
};

// Runs the target once and merges its hits into g_seen. The input must outlive the call, since the
// crash handlers read it through a pointer. Because of the merge, a second run along the same path
// reports no new coverage.
RunResult run_target(const std::string& input) {
  // The map and the previous block are cleared right before the run, so that hits from an earlier
  // run do not count for this input.
  g_hits.fill(0);
  g_previous_block = 0;
  g_current_input = &input;
  const auto start = Clock::now();
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  RunResult result;
  result.duration = Clock::now() - start;
  g_current_input = nullptr;
  // Most of the map stays zero; skip it eight bytes at a time.
  for (std::size_t word = 0; word < kMapSize; word += 8) {
    std::uint64_t eight = 0;
    // Copying the bytes reads them as one number without breaking the aliasing rules.
    std::memcpy(&eight, &g_hits[word], sizeof eight);
    if (eight == 0) continue;
    for (std::size_t i = word; i < word + 8; ++i) {
      if (g_hits[i] == 0) continue;
      const std::uint8_t seen_class = hit_class(g_hits[i]);
      // An edge may be known and still be new in its class. If g_seen holds 1 and this run hit the
      // edge 5 times, the class is 8, the entry becomes 9 and the input counts as new.
      if ((g_seen[i] & seen_class) == 0) {
        g_seen[i] |= seen_class;
        result.new_coverage = true;
      }
    }
  }
  return result;
}

// Counts classes, not edges: an edge seen both once and five times adds 2.
std::size_t coverage() {
  std::size_t classes = 0;
  for (const std::uint8_t seen : g_seen)
    classes += static_cast<std::size_t>(std::popcount(seen));
  return classes;
}

// Loose base64 for the structure-aware mutation: the driver keeps its own so that its calls do not
// count as coverage of the code under test.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Moves the bytes through a bit buffer, taking six bits at a time. Old bits stay above the pending
// ones, where the mask removes them. "Ma" is 16 bits: two characters take 12, the last 4 are
// filled up with two zero bits, and one '=' completes "TWE=".
std::string base64_encode(std::string_view bytes) {
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<std::uint8_t>(c);
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      out += kBase64[(bits >> pending) & 0x3F];
    }
  }
  if (pending > 0) out += kBase64[(bits << (6 - pending)) & 0x3F];
  while (out.size() % 4 != 0)
    out += '=';
  return out;
}

// The reverse of base64_encode, but it accepts any text: characters outside the alphabet, '='
// included, are skipped, and fewer than eight bits left at the end are dropped. "TWE=" gives 18
// bits, so two bytes, and the last two bits are lost.
std::string base64_decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (const char c : text) {
    const std::size_t value = kBase64.find(c);
    if (value == std::string_view::npos) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  return out;
}

// Fragments that random bytes would rarely form: JSON syntax, lone and paired surrogate escapes,
// numbers on both sides of the unsigned 64-bit limit, member names, Unicode white space, broken
// UTF-8 and versions with and without a forbidden leading zero.
const std::vector<std::string> kTokens = {"\"",
                                          "\\",
                                          "{",
                                          "}",
                                          "[",
                                          "]",
                                          ",",
                                          ":",
                                          "=",
                                          "==",
                                          "\n",
                                          "\r\n",
                                          " ",
                                          "\t",
                                          "\\u",
                                          "\\ud800",
                                          "\\udc00",
                                          "\\ud83d\\ude80",
                                          "\\u0000",
                                          "null",
                                          "true",
                                          "false",
                                          "-0",
                                          "0.5",
                                          "1e400",
                                          "1e-400",
                                          "18446744073709551615",
                                          "18446744073709551616",
                                          "-9223372036854775808",
                                          "\"signed\"",
                                          "\"signature\"",
                                          "\"division\"",
                                          "\"target\"",
                                          "\"version\"",
                                          "\"bytes\"",
                                          "\"sha256\"",
                                          "trusted comment: ",
                                          "untrusted comment: ",
                                          "RUR",
                                          "RWQ",
                                          "Ed",
                                          "ED",
                                          "\xc2\xa0",
                                          "\xe2\x80\xa8",
                                          "\xe3\x80\x80",
                                          "\xc2\x85",
                                          "\xff",
                                          "\xc3",
                                          "\xed\xa0\x80",
                                          "\xf4\x90\x80\x80",
                                          "1.2.3-beta.1+build.5",
                                          "01.2.3",
                                          "\xef\xbb\xbf"};

// Makes new inputs out of old ones. All its choices come from one seeded generator, so the same
// seed and the same sequence of calls give the same inputs on the same standard library.
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  // Stacks one to six small edits on a copy, since some states need more than one change at once.
  // The corpus must not be empty, because a splice picks an entry from it.
  std::string mutate(const std::string& original, const std::vector<std::string>& corpus) {
    std::string input = original;
    const std::size_t rounds = 1 + below(6);
    for (std::size_t i = 0; i < rounds; ++i)
      mutate_once(input, corpus);
    // Splices and repeats make an input grow over many generations, so the result is cut here.
    // Files loaded from disk are not cut until they are mutated.
    if (input.size() > kMaxInputBytes) input.resize(kMaxInputBytes);
    return input;
  }

 private:
  // A number from 0 to bound - 1. A bound of 0 gives 0, as bound - 1 would wrap round to the
  // largest value.
  std::size_t below(std::size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  void mutate_once(std::string& input, const std::vector<std::string>& corpus) {
    // May equal the size, which means the end of the input. The insert, erase, replace and substr
    // calls below all accept that position.
    const std::size_t position = below(input.size() + 1);
    switch (below(9)) {
      case 0:
        if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:
        if (!input.empty()) input[below(input.size())] = static_cast<char>(below(256));
        break;
      case 2:
        input.insert(position, 1, static_cast<char>(below(256)));
        break;
      case 3:
        // erase stops at the end of the input, so the count needs no check of its own.
        input.erase(position, 1 + below(16));
        break;
      case 4: {
        const std::string& token = kTokens[below(kTokens.size())];
        // Inserts or overwrites with equal chance, but a token that would run past the end is
        // always inserted.
        if (below(2) == 0 || position + token.size() > input.size()) {
          input.insert(position, token);
        } else {
          input.replace(position, token.size(), token);
        }
        break;
      }
      case 5: {  // repeat a slice
        const std::size_t length = 1 + below(64);
        // substr makes a copy first, so inserting into the string it came from is fine. At the
        // very end the slice is empty and nothing changes.
        input.insert(below(input.size() + 1), input.substr(position, length));
        break;
      }
      case 6: {  // splice in part of another input
        const std::string& other = corpus[below(corpus.size())];
        const std::size_t from = below(other.size() + 1);
        // Takes out up to 63 bytes and puts in up to 255 from the other input. Both lengths are
        // clipped to what is there.
        input.replace(position, below(64), other.substr(from, below(256)));
        break;
      }
      // Two of the nine cases lead here, so this edit comes up twice as often as each of the
      // others.
      case 7:
      case 8:
        mutate_inside_base64(input);
        break;
    }
  }

  // The interesting content of a manifest sits base64-encoded inside JSON strings: decode one such
  // string, change the decoded bytes, and encode it again.
  void mutate_inside_base64(std::string& input) {
    // The start and length of each string's content, without its quotes.
    std::vector<std::pair<std::size_t, std::size_t>> strings;
    for (std::size_t open = input.find('"'); open != std::string::npos;) {
      const std::size_t close = input.find('"', open + 1);
      if (close == std::string::npos) break;
      // Only content of at least 16 characters counts, which passes over most member names: quotes
      // at 0 and 17 enclose 16 characters and are kept, quotes at 0 and 16 are not.
      if (close - open > 16) strings.emplace_back(open + 1, close - open - 1);
      open = input.find('"', close + 1);
    }
    if (strings.empty()) return;
    const auto [start, length] = strings[below(strings.size())];
    std::string decoded = base64_decode(std::string_view(input).substr(start, length));
    const std::size_t position = below(decoded.size() + 1);
    switch (below(4)) {
      case 0:
        if (!decoded.empty()) decoded[below(decoded.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:
        decoded.insert(position, kTokens[below(kTokens.size())]);
        break;
      case 2:
        decoded.erase(position, 1 + below(8));
        break;
      case 3:
        if (!decoded.empty()) decoded[below(decoded.size())] = static_cast<char>(below(256));
        break;
    }
    // The new text may differ in length from the old one. The quotes around it stay in place, so
    // the JSON around the string keeps its shape.
    input.replace(start, length, base64_encode(decoded));
  }

  std::mt19937_64 random_;
};

struct Options {
  double seconds = 60;
  std::uint64_t seed = 0;
  fs::path findings = ".";
  std::vector<fs::path> directories;  // the corpus first, then read-only seeds
  // The files named after --run. When replaying, the directories are not used.
  std::vector<fs::path> replay;
};

// Returns the exit status 2, apart from the 0 and 1 that fuzz returns, so that main can pass it
// straight on.
int usage() {
  std::fputs(
      "usage: fuzz_driver [--seconds N] [--seed N] [--findings DIR] CORPUS_DIR [SEED_DIR...]\n"
      "       fuzz_driver --run FILE...\n",
      stderr);
  return 2;
}

// Reads the regular files directly inside each directory and passes over directories that do not
// exist.
std::vector<std::string> load_inputs(const std::vector<fs::path>& directories) {
  std::vector<std::string> inputs;
  for (const auto& directory : directories) {
    if (!fs::is_directory(directory)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // The order in which a directory lists its files is unspecified. Sorting makes the same files
    // give the same corpus, which a repeatable seed needs.
    std::ranges::sort(files);
    for (const auto& file : files)
      inputs.push_back(read_file(file));
  }
  // One empty input stands in for an empty corpus, because the picking and splicing code needs at
  // least one entry.
  if (inputs.empty()) inputs.emplace_back();
  return inputs;
}

// Runs the files in the order given. A crash ends the process there, so the files after it are not
// run.
int replay(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    const std::string input = read_file(file);
    g_crash_path.clear();
    run_target(input);
    std::printf("ran %s (%zu bytes)\n", file.c_str(), input.size());
  }
  return 0;
}

int fuzz(const Options& options) {
  fs::create_directories(options.directories.front());
  fs::create_directories(options.findings);
  // Set before the first run, so that a loaded input that crashes the target is saved as well.
  g_crash_path = (options.findings / "crash-input").string();

  // Running the loaded inputs first fills g_seen. Without that, the first mutations would be saved
  // as new for reaching what the corpus already covers.
  std::vector<std::string> corpus = load_inputs(options.directories);
  for (const auto& input : corpus)
    run_target(input);
  std::printf("loaded %zu inputs, coverage %zu\n", corpus.size(), coverage());

  Mutator mutator(options.seed);
  // A generator of its own with a different seed, so that picking entries does not follow the same
  // number sequence as mutating them.
  std::mt19937_64 picker(options.seed ^ 0x5eed);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(options.seconds);
  auto next_report = start + std::chrono::seconds(30);
  std::uint64_t executions = 0;
  std::size_t slow = 0;
  while (Clock::now() < deadline) {
    // Favour recent finds: they are what the last mutations opened up.
    const std::size_t count = corpus.size();
    // One time in four the pick is among the last 16 entries: with 100 entries and a draw of 3 it
    // is entry 96. The min keeps a small corpus in range: with 5 entries and a draw of 9 it is
    // entry 0.
    const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, 3)(picker) == 0
                                 ? count - 1 - std::min(count - 1, std::size_t{picker() % 16})
                                 : picker() % count;
    std::string input = mutator.mutate(corpus[pick], corpus);
    const RunResult result = run_target(input);
    ++executions;
    // A slow input is kept as a finding even when it covers nothing new, and it makes the exit
    // status 1.
    if (result.duration > std::chrono::seconds(1)) {
      ++slow;
      write_file(options.findings / ("slow-" + hex_hash(input)), input);
    }
    if (result.new_coverage) {
      // Written before the move below, which leaves the string without its content.
      write_file(options.directories.front() / hex_hash(input), input);
      corpus.push_back(std::move(input));
    }
    if (Clock::now() >= next_report) {
      // Steps on from the planned time, not from now, so the reports keep to a 30 second grid.
      next_report += std::chrono::seconds(30);
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%8.0f s  %12llu execs  %8.0f exec/s  corpus %zu  coverage %zu\n", elapsed,
                  static_cast<unsigned long long>(executions),
                  static_cast<double>(executions) / elapsed, corpus.size(), coverage());
      std::fflush(stdout);
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "done: %llu executions in %.0f s (%.0f exec/s), corpus %zu, coverage %zu, "
      "no crashes, slow inputs %zu\n",
      static_cast<unsigned long long>(executions), elapsed,
      static_cast<double>(executions) / elapsed, corpus.size(), coverage(), slow);
  return slow == 0 ? 0 : 1;
}

}  // namespace

// Arguments are read from left to right, and --run turns every plain argument after it into a file
// to replay. The crash handlers are installed before either mode can run the target.
int main(int argc, char** argv) {
  Options options;
  bool replaying = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // An option that needs a value but comes last matches none of its branches, falls through to
    // the check for "--" and prints the usage.
    const bool has_value = i + 1 < argc;
    if (argument == "--run") {
      replaying = true;
    } else if (argument == "--seconds" && has_value) {
      options.seconds = std::strtod(argv[++i], nullptr);
    } else if (argument == "--seed" && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (argument == "--findings" && has_value) {
      options.findings = argv[++i];
    } else if (argument.starts_with("--")) {
      return usage();
    } else if (replaying) {
      options.replay.emplace_back(argument);
    } else {
      options.directories.emplace_back(argument);
    }
  }
  install_crash_handlers();
  if (replaying) return replay(options.replay);
  if (options.directories.empty()) return usage();
  return fuzz(options);
}
