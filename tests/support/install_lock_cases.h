// The install lock across real processes as tables of steps, played the same way on each platform
// with that platform's lock holder program: a holder keeps others out, its death or its end frees
// the lock at once, a process takes it once, and a moved lock stays held.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/install/install_lock.h"

namespace morvex::test {

enum class LockAction {
  start_holder,     // a holder process starts and keeps what it took: expect what it said
  probe_by_holder,  // another holder process starts and is ended at once: expect what it said
  take_here,        // this process takes the lock and keeps it: expect the outcome
  probe_here,       // this process tries, and lets go at once what it got: expect the outcome
  kill_holder,      // the holder is killed, as a crash would end it: it lets nothing go itself
  finish_holder,    // the holder's input ends, so it lets go and exits with status 0
  release_here,     // this process lets its lock go
  move_to_other,    // the kept lock moves into a new object; the moved-from one is destroyed
  move_to_ours,     // and back into a new object; the moved-from one stays
  assign_to_other,  // move-assigned over the other object, whatever that holds
};

struct LockStep {
  LockAction action;
  std::string_view expected = {};
};

inline constexpr LockStep kHolderDeathFreesTheLock[] = {
    {LockAction::start_holder, "held"},
    {LockAction::probe_here, "busy"},
    {LockAction::probe_by_holder, "busy"},
    // The kernel gives it back before the killed holder is reaped.
    {LockAction::kill_holder},
    {LockAction::take_here, "held"},
    {LockAction::probe_by_holder, "busy"},
    {LockAction::release_here},
    {LockAction::start_holder, "held"},
    {LockAction::finish_holder},
    {LockAction::probe_here, "held"},
};

inline constexpr LockStep kAProcessTakesItOnceAndAMovedLockStaysHeld[] = {
    {LockAction::take_here, "held"},
    {LockAction::probe_here, "busy"},
    // Moved-from locks give nothing back when they go or are assigned to.
    {LockAction::move_to_other},
    {LockAction::probe_by_holder, "busy"},
    {LockAction::probe_here, "busy"},
    {LockAction::move_to_ours},
    {LockAction::assign_to_other},
    {LockAction::probe_by_holder, "busy"},
    // Assigning an empty lock over the held one lets it go.
    {LockAction::assign_to_other},
    {LockAction::probe_by_holder, "held"},
    {LockAction::probe_here, "held"},
};

// "held", "busy" or "error: <text>" for a take in this process.
inline std::string take_outcome(std::optional<core::InstallLock>* keep = nullptr) {
  auto lock = core::InstallLock::try_take();
  if (!lock) return "error: " + lock.error();
  if (!*lock) return "busy";
  if (keep != nullptr) *keep = std::move(*lock);
  return "held";
}

// start_holder() starts the platform's lock holder program and returns it once it has spoken; the
// holder has said(), kill() and finish().
template <typename StartHolder>
void play_lock_steps(std::span<const LockStep> steps, StartHolder start_holder) {
  decltype(start_holder()) holder;
  std::optional<core::InstallLock> ours;
  std::optional<core::InstallLock> other;
  int number = 0;
  for (const LockStep& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++number));
    switch (step.action) {
      case LockAction::start_holder:
        holder = start_holder();
        EXPECT_EQ(holder->said(), step.expected);
        break;
      case LockAction::probe_by_holder:
        EXPECT_EQ(start_holder()->said(), step.expected);
        break;
      case LockAction::take_here:
        EXPECT_EQ(take_outcome(&ours), step.expected);
        break;
      case LockAction::probe_here:
        EXPECT_EQ(take_outcome(), step.expected);
        break;
      case LockAction::kill_holder:
        holder->kill();
        break;
      case LockAction::finish_holder:
        EXPECT_EQ(static_cast<long long>(holder->finish()), 0);
        break;
      case LockAction::release_here:
        ours.reset();
        break;
      case LockAction::move_to_other:
        other.emplace(std::move(*ours));
        ours.reset();
        break;
      case LockAction::move_to_ours:
        ours.emplace(std::move(*other));
        break;
      case LockAction::assign_to_other:
        *other = std::move(*ours);
        break;
    }
  }
}

}  // namespace morvex::test
