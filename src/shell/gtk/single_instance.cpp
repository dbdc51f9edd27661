// The running instance holds an advisory lock and listens on a Unix socket beside it, both in
// the user's runtime directory. The lock, not the socket file, decides who runs: it dies with its
// process, so a socket left by a crashed run is simply replaced.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <thread>

#include "base/file_system.h"
#include "base/native_file.h"
#include "base/unique_fd.h"
#include "shell/detail/single_instance.h"

namespace morvex::shell::gtk {
namespace {

using detail::InstanceGuard;
using detail::SecondStart;

constexpr std::size_t kMaxHandoverBytes = 256 * 1024;
constexpr std::size_t kMaxCmdlineBytes = 256 * 1024;
// How long the running instance gives a later start to send its hand-over.
constexpr std::chrono::seconds kSocketTimeout{2};
constexpr std::string_view kAck = "ok";
constexpr std::string_view kRefused = "refused";

std::string errno_text(std::string_view what) {
  const int error = errno;
  return std::string(what) + ": " + std::strerror(error) + " (os error " + std::to_string(error) +
         ")";
}

bool is_private_directory(const base::Path& dir) {
  struct stat info {};
  return ::lstat(dir.text().c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::expected<base::Path, std::string> instance_directory(std::string_view identifier) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && is_private_directory(base::Path(runtime))) {
    return base::Path(runtime);
  }
  // Without a runtime directory: a directory of our own under /tmp, refused unless it really is
  // ours and closed to others, since another user could have made it first.
  const base::Path dir =
      base::Path("/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
  if (::mkdir(dir.text().c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("cannot create " + dir.text()));
  }
  if (!is_private_directory(dir)) {
    return std::unexpected(dir.text() + " is not a private directory of this user");
  }
  return dir;
}

std::expected<sockaddr_un, std::string> socket_address(const base::Path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.text();
  if (text.size() >= sizeof address.sun_path) {
    return std::unexpected("the socket path " + text + " is too long");
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

void set_timeouts(int fd, std::chrono::microseconds limit) {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(limit.count() / 1'000'000);
  timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads until the peer stops writing. Fails on an error, a time-out or more than `cap` bytes.
std::optional<std::string> read_all(int fd, std::size_t cap) {
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return data;
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > cap) return std::nullopt;
  }
}

enum class HandOver { Done, NoAnswer };

// Waits for the running instance's answer until the deadline: it may still be starting, with
// its socket bound but nobody taking hand-overs yet.
std::expected<HandOver, std::string> hand_over(const sockaddr_un& address, const SecondStart& start,
                                               std::chrono::steady_clock::time_point deadline) {
  base::UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return std::unexpected(errno_text("cannot create a socket"));
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - std::chrono::steady_clock::now());
  set_timeouts(socket_fd.get(), std::max(left, std::chrono::microseconds(100'000)));
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN || errno == EINTR) {
      return HandOver::NoAnswer;
    }
    return std::unexpected(errno_text("cannot reach the running instance"));
  }
  // Hand nothing to a socket some other user put in our place.
  if (!peer_is_same_user(socket_fd.get())) {
    return std::unexpected("the running instance's socket belongs to another user");
  }
  if (!write_all(socket_fd.get(), detail::encode_second_start(start)) ||
      ::shutdown(socket_fd.get(), SHUT_WR) != 0) {
    return HandOver::NoAnswer;
  }
  const auto reply = read_all(socket_fd.get(), kRefused.size());
  if (reply == kAck) return HandOver::Done;
  if (reply == kRefused) return std::unexpected("the running instance refused the hand-over");
  return HandOver::NoAnswer;
}

struct ListeningSocket final : InstanceGuard::State {
  base::UniqueFd lock;
  base::UniqueFd listener;
  base::UniqueFd wake_read;
  base::UniqueFd wake_write;
  std::thread thread;

  ~ListeningSocket() override {
    if (thread.joinable()) {
      const char stop = 1;
      [[maybe_unused]] const auto written = ::write(wake_write.get(), &stop, 1);
      thread.join();
    }
  }

  void listen(std::function<void(SecondStart)> on_second_start) override {
    if (thread.joinable()) return;
    thread = std::thread([this, callback = std::move(on_second_start)] { serve(callback); });
  }

  // One hand-over at a time: each is a few hundred bytes from a process that is about to end.
  void serve(const std::function<void(SecondStart)>& on_second_start) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      base::UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client || !peer_is_same_user(client.get())) continue;
      set_timeouts(client.get(), kSocketTimeout);
      const auto message = read_all(client.get(), kMaxHandoverBytes);
      if (!message) continue;
      auto start = detail::decode_second_start(*message);
      if (!start) {
        write_all(client.get(), kRefused);
        continue;
      }
      write_all(client.get(), kAck);
      client.reset();
      try {
        on_second_start(std::move(*start));
      } catch (...) {
        // A failed hand-on leaves the running instance as it was.
      }
    }
  }
};

}  // namespace
}  // namespace morvex::shell::gtk

// The single-instance guard of detail/single_instance.h on a POSIX system.
namespace morvex::shell::detail {

std::expected<InstanceClaim, std::string> claim_instance(std::string_view identifier,
                                                         const SecondStart& this_start,
                                                         std::chrono::milliseconds wait) {
  const auto dir = gtk::instance_directory(identifier);
  if (!dir) return std::unexpected(dir.error());
  const auto lock_path = *dir / (std::string(identifier) + ".lock");
  const auto address = gtk::socket_address(*dir / (std::string(identifier) + ".sock"));
  if (!address) return std::unexpected(address.error());

  // Close-on-exec: a child process (the web view's, a setup program) must not keep the lock.
  base::UniqueFd lock(
      ::open(lock_path.text().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(gtk::errno_text("cannot open " + lock_path.text()));

  // The lock is free once its holder has ended, however it ended: then this start runs.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK)
      return std::unexpected(gtk::errno_text("cannot lock " + lock_path.text()));
    const auto handed = gtk::hand_over(*address, this_start, deadline);
    if (!handed) return std::unexpected(handed.error());
    if (*handed == gtk::HandOver::Done) return HandedOver{};
    // Alive but silent all this time: its window is the user's, and this start has nothing to add.
    if (std::chrono::steady_clock::now() >= deadline) return HandedOver{};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  auto state = std::make_unique<gtk::ListeningSocket>();
  state->lock = std::move(lock);
  ::unlink(address->sun_path);
  state->listener = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listener) return std::unexpected(gtk::errno_text("cannot create a socket"));
  // Only this user may connect, whatever the directory allows.
  const mode_t previous_mask = ::umask(077);
  const int bound =
      ::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  ::umask(previous_mask);
  if (bound != 0 || ::listen(state->listener.get(), 8) != 0) {
    return std::unexpected(gtk::errno_text(std::string("cannot listen on ") + address->sun_path));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0)
    return std::unexpected(gtk::errno_text("cannot create a pipe"));
  state->wake_read = base::UniqueFd(wake[0]);
  state->wake_write = base::UniqueFd(wake[1]);
  return InstanceGuard(std::move(state));
}

SecondStart current_start() {
  SecondStart start;
  std::string raw(gtk::kMaxCmdlineBytes, '\0');
  std::size_t filled = 0;
  if (auto cmdline = base::NativeFile::open_to_read(base::Path("/proc/self/cmdline"))) {
    while (filled < raw.size()) {
      const auto count = cmdline->read(std::as_writable_bytes(std::span(raw).subspan(filled)));
      if (!count || *count == 0) break;
      filled += *count;
    }
  }
  raw.resize(filled);
  std::size_t begin = 0;
  while (begin < raw.size()) {
    const std::size_t end = std::min(raw.find('\0', begin), raw.size());
    start.args.push_back(raw.substr(begin, end - begin));
    begin = end + 1;
  }
  start.cwd = base::current_directory().value_or(base::Path()).text();
  return start;
}

}  // namespace morvex::shell::detail
