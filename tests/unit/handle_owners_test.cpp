// The base library's owners: a handle whose empty value is not null, and reference counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "base/owned.h"
#include "base/shared_ref.h"

namespace {

using morvex::base::OwnedHandle;
using morvex::base::SelfCountedRef;

// Handles as small integers whose empty value is -1, as INVALID_HANDLE_VALUE is.
int closed_handle = 0;
// Counts calls beside the last value closed, since the value alone would not reveal a handle
// closed twice.
int close_count = 0;
void close_handle(std::intptr_t handle) {
  closed_handle = static_cast<int>(handle);
  ++close_count;
}
// Passed to OwnedHandle as a function, which supplies the empty value in place of a fixed null.
std::intptr_t no_handle() {
  return -1;
}
using TestHandle = OwnedHandle<std::intptr_t, close_handle, no_handle>;

class OwnedHandleTest : public ::testing::Test {
 protected:
  // The counters are globals shared by the tests, so each test has to start from zero.
  void SetUp() override { closed_handle = close_count = 0; }
};

TEST_F(OwnedHandleTest, EmptyValueIsNeitherHeldNorFreed) {
  {
    const TestHandle defaulted;
    // Handing over the empty value explicitly must act like default construction: nothing held,
    // nothing closed.
    const TestHandle failed(no_handle());
    EXPECT_FALSE(defaulted);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.get(), -1);
  }
  EXPECT_EQ(close_count, 0);
}

// With -1 as the empty value, 0 is a real handle; a plain null test would leak it.
TEST_F(OwnedHandleTest, NullIsAHandleLikeAnyOther) {
  const std::intptr_t first_handle = 0;
  {
    const TestHandle zero(first_handle);
    EXPECT_TRUE(zero);
  }
  EXPECT_EQ(close_count, 1);
  EXPECT_EQ(closed_handle, 0);
}

TEST_F(OwnedHandleTest, FreesOnceAfterMovesAndResets) {
  {
    TestHandle first(7);
    TestHandle second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), 7);
    // Closes 7 before the scope ends and takes over 8. Only 8 is left for the destructors, as
    // `first` was emptied by the move.
    second.reset(8);
    EXPECT_EQ(close_count, 1);
    EXPECT_EQ(closed_handle, 7);
  }
  EXPECT_EQ(close_count, 2);
  EXPECT_EQ(closed_handle, 8);
}

// Starts at 1 for the creator's reference. Reaching zero destroys nothing, so the tests can still
// read the count afterwards.
struct Counted {
  int references = 1;
  void AddRef() { ++references; }
  void Release() { --references; }
};

TEST(SharedRefTest, AdoptTakesOverRetainAddsAndEveryOwnerDropsItsOwn) {
  Counted object;
  {
    auto adopted = SelfCountedRef<Counted>::adopt(&object);
    EXPECT_EQ(object.references, 1);
    auto retained = SelfCountedRef<Counted>::retain(&object);
    EXPECT_EQ(object.references, 2);
    SelfCountedRef<Counted> copy = retained;
    EXPECT_EQ(object.references, 3);
    SelfCountedRef<Counted> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(object.references, 3);
    copy = moved;
    EXPECT_EQ(object.references, 4);
    copy = copy;  // self-assignment keeps the reference it has
    EXPECT_EQ(object.references, 4);
    // share() hands out a raw pointer with a reference of its own, which the receiver must
    // release; the Release below does so.
    Counted* shared = moved.share();
    EXPECT_EQ(shared, &object);
    EXPECT_EQ(object.references, 5);
    shared->Release();
    moved.reset();
    EXPECT_FALSE(moved);
    // The three left belong to `adopted`, `retained` and `copy`.
    EXPECT_EQ(object.references, 3);
  }
  EXPECT_EQ(object.references, 0);
}

TEST(SharedRefTest, PutDropsTheOldReferenceForTheCalleesNewOne) {
  Counted first;
  Counted second;
  auto held = SelfCountedRef<Counted>::adopt(&first);
  // put() gives the address for an out parameter. The old reference goes at this call, before
  // anything is written, or the overwrite would leak it.
  Counted** out = held.put();
  EXPECT_EQ(first.references, 0);
  *out = &second;
  EXPECT_EQ(held.get(), &second);
  held.reset();
  // Writing through the pointer added no reference: `second` began at 1, and reset() dropped
  // exactly that one.
  EXPECT_EQ(second.references, 0);
}

TEST(SharedRefTest, EmptyOwnerCountsNothing) {
  const auto empty = SelfCountedRef<Counted>::retain(nullptr);
  EXPECT_FALSE(empty);
  // Sharing nothing gives null and must not call AddRef on it.
  EXPECT_EQ(empty.share(), nullptr);
}

}  // namespace
