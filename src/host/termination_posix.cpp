#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/unique_fd.h"
#include "core/http/stop_request.h"
#include "host/termination.h"

namespace morvex::host {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr auto kInstallCheckInterval = std::chrono::milliseconds(50);

// The pipe's write end, for the handler. Threads that libraries start before main (the web view's
// allocator has one) do not block signals, so any thread may run the handler, the one that holds
// the stop request's lock among them: it only writes.
std::atomic<int> signal_pipe_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void pass_signal_to_guard(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const auto written = ::write(signal_pipe_write.load(), &byte, 1);
  errno = saved_errno;
}

// Empties the pipe without waiting, so that the signals that keep coming find room.
void drain(int read_end) {
  unsigned char bytes[256];
  pollfd ready{.fd = read_end, .events = POLLIN, .revents = 0};
  while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    if (::read(read_end, bytes, sizeof bytes) <= 0) return;
  }
}

// Ends the process the way the signal itself would have, status 128 + its number.
[[noreturn]] void end_by(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::pthread_kill(::pthread_self(), signal_number);
  // Not reached: the default action of every ending signal ends the process.
  std::_Exit(128 + signal_number);
}

// The next signal's number; 0 once the write end is closed.
int next_signal(int read_end) {
  unsigned char signal_number = 0;
  for (;;) {
    const auto count = ::read(read_end, &signal_number, 1);
    if (count == 1) return signal_number;
    if (count == 0 || errno != EINTR) return 0;
  }
}

void wait_for_signals(int read_end, const Busy& busy, OnStop on_stop) {
  while (const int signal_number = next_signal(read_end)) {
    core::request_stop();
    if (on_stop == OnStop::leave_to_run) continue;
    while (busy.is_set()) {
      drain(read_end);
      std::this_thread::sleep_for(kInstallCheckInterval);
    }
    end_by(signal_number);
  }
}

std::string pipe_failure() {
  return std::string("cannot create a pipe: ") + std::strerror(errno);
}

}  // namespace

struct TerminationGuard::State {
  base::UniqueFd pipe_read;
  base::UniqueFd pipe_write;
  std::thread waiter;

  // Once no handler writes, closing the write end tells the waiter that no signal will come.
  ~State() {
    for (const int signal_number : kEndingSignals)
      ::signal(signal_number, SIG_DFL);
    signal_pipe_write.store(-1);
    pipe_write.reset();
    if (waiter.joinable()) waiter.join();
  }
};

TerminationGuard::TerminationGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
TerminationGuard::TerminationGuard(TerminationGuard&&) noexcept = default;
TerminationGuard& TerminationGuard::operator=(TerminationGuard&&) noexcept = default;
TerminationGuard::~TerminationGuard() = default;

std::expected<TerminationGuard, std::string> guard_termination(std::shared_ptr<const Busy> busy,
                                                               OnStop on_stop) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(pipe_failure());
  auto state = std::make_unique<TerminationGuard::State>();
  state->pipe_read.reset(ends[0]);
  state->pipe_write.reset(ends[1]);
  // The handler must never wait: once the pipe is full a further signal is dropped, as one byte
  // already asks for the stop.
  if (::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) return std::unexpected(pipe_failure());
  signal_pipe_write.store(ends[1]);

  state->waiter = std::thread([read_end = ends[0], busy = std::move(busy), on_stop] {
    wait_for_signals(read_end, *busy, on_stop);
  });

  struct sigaction action {};
  action.sa_handler = pass_signal_to_guard;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kEndingSignals) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      return std::unexpected(std::string("cannot handle the termination signals: ") +
                             std::strerror(errno));
    }
  }
  return TerminationGuard(std::move(state));
}

}  // namespace morvex::host
