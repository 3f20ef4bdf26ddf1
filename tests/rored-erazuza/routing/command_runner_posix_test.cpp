// trelvis blocks SIGTERM and SIGINT in every thread, and a child inherits a
// blocked mask and ignored signals through exec; the route tools it starts
// must still end on either signal.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fake_tools/fake_tool_dir.h"
#include "routing/command_runner.h"

namespace trelvis {
namespace {

constexpr std::array kStopSignals{SIGTERM, SIGINT};

// Blocks and ignores the stop signals in this thread while it lives.
class StopSignalsHeldOff {
 public:
  StopSignalsHeldOff() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : kStopSignals) sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      sigaction(kStopSignals[i], &ignore, &previousActions_[i]);
    }
  }
  ~StopSignalsHeldOff() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      sigaction(kStopSignals[i], &previousActions_[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  StopSignalsHeldOff(const StopSignalsHeldOff&) = delete;
  StopSignalsHeldOff& operator=(const StopSignalsHeldOff&) = delete;

 private:
  sigset_t previousMask_;
  std::array<struct sigaction, kStopSignals.size()> previousActions_{};
};

TEST(CommandRunnerPosixTest, ChildEndsOnAStopSignalTheServiceHoldsOff) {
  zeq::testing::FakeToolDir tools;
  const StopSignalsHeldOff heldOff;
  for (const int signal : kStopSignals) {
    SCOPED_TRACE(signal);
    tools.Script("RAISE", std::to_string(signal));
    // A child killed by a signal reports 128 + its number, as a shell would.
    EXPECT_EQ(RunCommand(u"netsh", u"interface show"), 128 + signal);
  }
}

}  // namespace
}  // namespace trelvis
