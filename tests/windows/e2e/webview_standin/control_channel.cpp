#include "tests/windows/e2e/webview_standin/control_channel.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "tests/windows/e2e/webview_standin/ui_thread.h"

namespace standin {
namespace {

constexpr char kPortVariable[] = "MORVEX_TEST_WEBVIEW_PORT";

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }

  // Returns an empty text on success; connect_control_channel keeps the result as its answer to
  // later calls too.
  std::string open(std::uint16_t port) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return "WSAStartup failed";
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return "no socket: " + std::to_string(WSAGetLastError());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return "cannot connect to the test on port " + std::to_string(port) + ": " +
             std::to_string(WSAGetLastError());
    }
    return {};
  }

  void send_line(std::string line) {
    line += '\n';
    // Held until the whole line is out: send may take only part of it, and another thread's report
    // could otherwise land in the middle.
    std::lock_guard lock(send_mutex_);
    std::string_view rest = line;
    while (!rest.empty() && socket_ != INVALID_SOCKET) {
      const int sent = ::send(socket_, rest.data(), static_cast<int>(rest.size()), 0);
      if (sent <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Until the test hangs up; each complete line goes to on_line.
  void read_lines(const std::function<void(std::string)>& on_line) const {
    // Bytes after the last newline wait here for the next recv. A chunk of {"a":1}\n{"b" hands
    // over {"a":1} and keeps {"b".
    std::string pending;
    char buffer[4096];
    for (;;) {
      const int got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        on_line(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::mutex send_mutex_;
};

// Lives as long as the process: the reader thread uses it until the process ends.
Connection& connection() {
  static Connection instance;
  return instance;
}

std::once_flag connect_once;
std::string connect_failure;

}  // namespace

std::string connect_control_channel(std::function<void(const Json&)> on_command) {
  // Later calls return the first attempt's result and do not use their on_command.
  std::call_once(connect_once, [&] {
    const char* value = std::getenv(kPortVariable);
    std::uint16_t port = 0;
    const std::string_view text = value != nullptr ? value : "";
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character it cannot use, so end must reach the end of the
    // text: 8080 passes, 80x stops early, and 70000 does not fit 16 bits.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
      connect_failure = std::string(kPortVariable) + " does not name a port";
      return;
    }
    connect_failure = connection().open(port);
    if (!connect_failure.empty()) return;
    // Shared with the tasks, which may run after the reader has ended.
    auto handler = std::make_shared<std::function<void(const Json&)>>(std::move(on_command));
    std::thread([handler] {
      connection().read_lines([&handler](std::string line) {
        // With exceptions off, malformed input comes back as a discarded value instead of throwing
        // on the reader thread.
        Json command = Json::parse(line, nullptr, false);
        if (command.is_discarded() || !command.is_object()) {
          report({{"type", "error"}, {"error", "not a JSON object: " + line}});
          return;
        }
        post_to_ui([handler, command = std::move(command)] { (*handler)(command); });
      });
    }).detach();
  });
  return connect_failure;
}

void report(const Json& message) {
  // Without indentation the message stays on one line, since newlines inside strings are escaped.
  // Invalid UTF-8 is replaced rather than thrown on.
  connection().send_line(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace standin
