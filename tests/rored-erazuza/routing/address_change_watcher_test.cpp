#include "routing/address_change_watcher.h"

#include <gtest/gtest.h>

namespace trelvis {
namespace {

// The system watcher's pause waits on the exit signal: one raised before the
// pause ends it at once, and is used up by it.
TEST(AddressChangeWatcherTest, ExitSignalEndsThePause) {
  const auto watcher = CreateSystemAddressChangeWatcher();
  watcher->SignalExit();
  EXPECT_FALSE(watcher->Pause());
  ASSERT_EQ(watcher->Arm(), 0);
  watcher->SignalExit();
  std::int32_t error = 0;
  EXPECT_EQ(watcher->Wait(error), AddressChangeWatcher::Outcome::kExit);
}

}  // namespace
}  // namespace trelvis
