// Setup programs for tests: small shell scripts, written without execute permission as a download
// would be, that record how they were started and then end as told.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace morvex::test {

// Quotes text for a POSIX shell.
inline std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The script writes to record: one line per argument ($0 first, as the file it names: a setup
// program is started through its descriptor, /proc/self/fd/3) in brackets, then its working
// directory, then whether its own file still exists. ending is the shell code it ends with,
// e.g. "exit 2" or "kill -KILL $$".
inline std::string setup_script(const std::filesystem::path& record, std::string_view ending) {
  const std::string out = shell_quote(record.string());
  std::string script = "#!/bin/sh\n";
  script += "self=$(readlink -f -- \"$0\")\n";
  script += "for arg in \"$self\" \"$@\"; do printf '[%s]\\n' \"$arg\"; done > " + out + "\n";
  script += "pwd >> " + out + "\n";
  script += "if [ -f \"$self\" ]; then echo present; else echo absent; fi >> " + out + "\n";
  script += std::string(ending) + "\n";
  return script;
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace morvex::test
