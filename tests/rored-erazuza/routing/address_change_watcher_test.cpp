#include "routing/address_change_watcher.h"

#include <gtest/gtest.h>

#include <chrono>

namespace trelvis {
namespace {

using Outcome = AddressChangeWatcher::Outcome;
using std::chrono::milliseconds;

// The system watcher's subscriptions work, a wait without a change ends in
// its bound, and an exit signal raised before a wait ends it and is used up.
TEST(AddressChangeWatcherTest, WaitsEndQuietOrOnTheExitSignal) {
  const auto watcher = CreateSystemAddressChangeWatcher();
  ASSERT_EQ(watcher->WatchAddresses(), 0);
  ASSERT_EQ(watcher->WatchRoutes(), 0);
  watcher->SignalExit();
  std::int32_t error = 0;
  EXPECT_EQ(watcher->Wait(milliseconds(5000), error), Outcome::kExit);
  // Changes elsewhere on the machine may come in; the exit signal is gone.
  Outcome outcome = Outcome::kRouteChanged;
  for (int i = 0; i < 50 && outcome != Outcome::kQuiet; ++i) {
    outcome = watcher->Wait(milliseconds(20), error);
    EXPECT_NE(outcome, Outcome::kExit);
    EXPECT_NE(outcome, Outcome::kFailed) << error;
  }
  EXPECT_EQ(outcome, Outcome::kQuiet);
}

}  // namespace
}  // namespace trelvis
