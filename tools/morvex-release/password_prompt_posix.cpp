#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <optional>

#include "tools/morvex-release/password_prompt.h"

namespace morvex::release_tool {
namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

// The signals that end the process while it waits at the prompt (Ctrl+C, Ctrl+\\, a closed
// terminal, kill). Each puts the terminal back before the process ends as the signal says.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// What the handler needs, set before it is installed.
int g_terminal_fd = -1;
termios g_saved_terminal{};
struct sigaction g_previous_actions[std::size(kEndingSignals)];

void restore_terminal_and_end(int signal_number) {
  ::tcsetattr(g_terminal_fd, TCSAFLUSH, &g_saved_terminal);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal_number)
      ::sigaction(signal_number, &g_previous_actions[i], nullptr);
  }
  // Blocked while this handler runs; delivered with the previous action once it returns.
  ::raise(signal_number);
}

// While it lives, an ending signal restores the terminal first.
class TerminalRestoredOnSignal {
 public:
  TerminalRestoredOnSignal(int fd, const termios& saved) {
    g_terminal_fd = fd;
    g_saved_terminal = saved;
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &action, &g_previous_actions[i]);
    }
  }
  ~TerminalRestoredOnSignal() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &g_previous_actions[i], nullptr);
    }
  }
  TerminalRestoredOnSignal(const TerminalRestoredOnSignal&) = delete;
  TerminalRestoredOnSignal& operator=(const TerminalRestoredOnSignal&) = delete;
};

class Terminal {
 public:
  Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    restore_on_signal_.reset();
    if (echo_off_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool open() const { return fd_ >= 0; }

  // Hides typed characters but still shows the final line break.
  bool hide_input() {
    if (::tcgetattr(fd_, &saved_) != 0) return false;
    restore_on_signal_.emplace(fd_, saved_);
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    echo_off_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    return echo_off_;
  }

  void write_text(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t written = ::write(fd_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // One line without its line break; nothing on end of input or a line that is too long.
  std::optional<std::string> read_line() const {
    std::string line;
    // Room for the longest password, so no part of it is left in a buffer that growing freed.
    line.reserve(kMaxPasswordBytes + 2);
    while (true) {
      char c = 0;
      const ssize_t count = ::read(fd_, &c, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0 || line.size() > kMaxPasswordBytes) return std::nullopt;
      if (c == '\n') break;
      line += c;
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
  }

 private:
  int fd_;
  termios saved_{};
  bool echo_off_ = false;
  std::optional<TerminalRestoredOnSignal> restore_on_signal_;
};

}  // namespace

std::expected<std::string, std::string> read_password_from_terminal(std::string_view prompt) {
  Terminal terminal;
  if (!terminal.open()) return std::unexpected("there is no terminal");
  if (!terminal.hide_input()) return std::unexpected("echo cannot be turned off on the terminal");
  terminal.write_text(prompt);
  auto line = terminal.read_line();
  if (!line) return std::unexpected("no password was entered");
  return std::move(*line);
}

}  // namespace morvex::release_tool
