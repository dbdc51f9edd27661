// One running instance per user and application identifier. A later start hands its arguments
// and working directory to the running one and ends.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvex::shell::detail {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// Held by the running instance for its whole life.
class InstanceGuard {
 public:
  // What the platform holds for the running instance; ending it lets the instance go.
  struct State {
    virtual ~State() = default;
    // Starts taking hand-overs, once.
    virtual void listen(std::function<void(SecondStart)> on_second_start) = 0;
  };
  explicit InstanceGuard(std::unique_ptr<State> state);
  InstanceGuard(InstanceGuard&&) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) noexcept;
  ~InstanceGuard();

  // Starts taking hand-overs from later starts. Each arrives on a background thread; the
  // callback passes it on (to the main thread) and must not block.
  void listen(std::function<void(SecondStart)> on_second_start);

 private:
  std::unique_ptr<State> state_;
};

// Another instance is running: it has received this start's hand-over, or it stayed silent for
// the whole wait. Either way this start has nothing more to do.
struct HandedOver {};

using InstanceClaim = std::variant<InstanceGuard, HandedOver>;

// A running instance may still be starting (loading its page before it takes hand-overs), so a
// later start waits this long for its answer.
inline constexpr std::chrono::milliseconds kRunningInstanceWait{30'000};

// Either this process becomes the running instance, or it hands over to the one that is. While
// the running instance does not answer, keeps trying until `wait` has passed, and takes over
// when that instance ends meanwhile. Does not touch the display.
std::expected<InstanceClaim, std::string> claim_instance(
    std::string_view identifier, const SecondStart& this_start,
    std::chrono::milliseconds wait = kRunningInstanceWait);

// This process's own arguments and working directory, as a later start hands them over.
SecondStart current_start();

// The hand-over as it travels between the two processes, a JSON text; empty when the text is not
// one.
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view text);

}  // namespace morvex::shell::detail
