#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "pipe_test_support.h"
#include "service/service_main.h"

namespace trelvis::testing {
namespace {

// Records the reported statuses and delivers controls as the dispatcher would.
class FakeServiceController final : public ServiceController {
 public:
  bool registrationSucceeds = true;

  void BindServiceThread() override {}

  bool RegisterControlHandler(const char* serviceName, ControlHandler handler,
                              void* context) override {
    const std::lock_guard lock(mutex_);
    registeredName_ = serviceName;
    handler_ = handler;
    context_ = context;
    return registrationSucceeds;
  }

  void ReportStatus(const ServiceStatus& status) override {
    const std::lock_guard lock(mutex_);
    reports_.push_back(status);
    changed_.notify_all();
  }

  void RunMessageLoop() override {
    std::unique_lock lock(mutex_);
    // The wait tests quit_ and not the wake-up itself: ReportStatus notifies the same condition
    // variable, and a PostQuit that comes before the loop must still end it.
    changed_.wait(lock, [this] { return quit_; });
  }

  void PostQuit() override {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }

  // Calls the handler on the test's thread without holding mutex_; a handler that reports within
  // the call would otherwise lock it a second time and hang. Needs an earlier
  // RegisterControlHandler, as handler_ starts null.
  void SendControl(std::uint32_t control) { handler_(control, context_); }

  // Returns what has arrived once kPatience runs out, so a caller must check the size; a count of
  // 0 returns at once.
  std::vector<ServiceStatus> WaitForReports(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return reports_.size() >= count; });
    return reports_;
  }

  std::string registeredName() {
    const std::lock_guard lock(mutex_);
    return registeredName_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ServiceStatus> reports_;
  std::string registeredName_;
  ControlHandler handler_ = nullptr;
  void* context_ = nullptr;
  bool quit_ = false;
};

constexpr ServiceStatus kRunning{.serviceType = 0x30, .currentState = 4, .controlsAccepted = 5};
constexpr ServiceStatus kStopPending{.serviceType = 0x30,
                                     .currentState = 3,
                                     .controlsAccepted = 5,
                                     .checkPoint = 1,
                                     .waitHint = 5000};
constexpr ServiceStatus kStopped{.serviceType = 0x30, .currentState = 1, .controlsAccepted = 5};

ServiceStatus StillStopping(std::uint32_t checkPoint) {
  ServiceStatus status = kStopPending;
  status.checkPoint = checkPoint;
  return status;
}

// A running action that finishes after the given number of waits, if ever.
std::atomic<int> waitsBeforeFinish{0};
std::atomic<int> waitsAsked{0};
bool FinishAfterScriptedWaits(std::chrono::milliseconds bound) {
  EXPECT_EQ(bound, kStopCheckInterval);
  return ++waitsAsked > waitsBeforeFinish;
}

// A pipe whose name another server owns.
class TakenPipeListener final : public PipeListener {
 public:
  std::int32_t CreateInstance() override { return 231; }
  std::unique_ptr<PipeConnection> WaitForClient() override { return nullptr; }
};

class ServiceMainTest : public ::testing::Test {
 protected:
  ServiceMainTest() { host_.pipeServer.makeListener = listenerWatch_.Factory(); }

  // Starts ServiceMain and waits until its pipe serves.
  std::thread StartService() {
    std::thread service([this] { ServiceMain(host_); });
    EXPECT_EQ(controller_.WaitForReports(1).size(), 1u);
    auto client = ConnectWhenReady(endpoint_.name());
    EXPECT_NE(client, nullptr);
    if (client) {
      EXPECT_EQ(Exchange(*client, "ping").message, "re:ping");
    }
    client.reset();
    // With two calls recorded here, the wake-up of a later stop is the third, calls[2].
    handler_.WaitForCalls(2);
    // A stop that comes before the loop waits again would have its wake-up
    // dropped unserved.
    EXPECT_TRUE(listenerWatch_.WaitForClientWaits(2));
    return service;
  }

  TestPipeEndpoint endpoint_;
  RecordingHandler handler_;
  FakeServiceController controller_;
  ListenerWatch listenerWatch_;
  ServiceHost host_{controller_, endpoint_.name(), &RecordingHandler::Handle, &handler_};
};

TEST_F(ServiceMainTest, StopWhileIdleWakesTheAcceptLoopAndReturns) {
  std::thread service = StartService();
  EXPECT_EQ(controller_.registeredName(), "zeqTrelvis");

  controller_.SendControl(kControlStop);
  service.join();

  EXPECT_EQ(controller_.WaitForReports(3),
            (std::vector<ServiceStatus>{kRunning, kStopPending, kStopped}));
  const auto calls = handler_.WaitForCalls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].length, 260u);
  const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(calls[2].text, guid)) << calls[2].text;
  EXPECT_EQ(ConnectToPipe(endpoint_.name(), 1, ExpectedServer::kThisProcess).connection, nullptr);
}

TEST_F(ServiceMainTest, ControlsReportTheStatus) {
  struct Case {
    std::uint32_t control;
    ServiceStatus reported;
  };
  const auto cases = std::to_array<Case>({
      {kControlInterrogate, kRunning},
      {200, kRunning},  // a user-defined control
      {kControlShutdown, kStopPending},
  });
  std::thread service = StartService();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    controller_.SendControl(cases[i].control);
    const auto reports = controller_.WaitForReports(i + 2);
    ASSERT_EQ(reports.size(), i + 2);
    EXPECT_EQ(reports.back(), cases[i].reported);
  }
  service.join();
  EXPECT_EQ(controller_.WaitForReports(0).back(), kStopped);
  EXPECT_TRUE(handler_.WaitForWakeUp());
}

TEST_F(ServiceMainTest, StopReportsProgressUntilTheRunningActionEnds) {
  struct Case {
    int waitsBeforeFinish;
    std::uint32_t lastCheckPoint;
  };
  // The action ends after two waits; one that never ends is given up on at
  // the bound, 30 waits of 2 s.
  const auto cases = std::to_array<Case>({{0, 1}, {2, 3}, {1000, 31}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    waitsBeforeFinish = cases[i].waitsBeforeFinish;
    waitsAsked = 0;
    FakeServiceController controller;
    ServiceHost host(controller, endpoint_.name(), &RecordingHandler::Handle, &handler_);
    host.finishRunningAction = &FinishAfterScriptedWaits;
    std::thread service([&host] { ServiceMain(host); });
    ASSERT_EQ(controller.WaitForReports(1).size(), 1u);
    ASSERT_NE(ConnectWhenReady(endpoint_.name()), nullptr);
    controller.SendControl(kControlStop);
    service.join();

    std::vector<ServiceStatus> expected{kRunning};
    for (std::uint32_t point = 1; point <= cases[i].lastCheckPoint; ++point) {
      expected.push_back(StillStopping(point));
    }
    expected.push_back(kStopped);
    EXPECT_EQ(controller.WaitForReports(0), expected);
  }
}

TEST_F(ServiceMainTest, PipeThatCannotBeServedStopsTheServiceWithItsError) {
  host_.pipeServer.makeListener = [](std::string_view) {
    return std::make_unique<TakenPipeListener>();
  };
  ::testing::internal::CaptureStderr();
  ServiceMain(host_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ServiceStatus stopped = kStopped;
  stopped.win32ExitCode = 1066;
  stopped.serviceSpecificExitCode = 231;
  EXPECT_EQ(controller_.WaitForReports(3),
            (std::vector<ServiceStatus>{kRunning, kStopPending, stopped}));
  if (!DebugLinesReachStderr()) return;
  EXPECT_NE(log.find("CreateNamedPipe failed with error 231"), std::string::npos) << log;
  EXPECT_NE(
      log.find("zeqTrelvis cannot serve its pipe " + endpoint_.name() + " (error 231); stopping."),
      std::string::npos)
      << log;
}

TEST_F(ServiceMainTest, FailedRegistrationReturnsWithoutReportingOrServing) {
  controller_.registrationSucceeds = false;
  ServiceMain(host_);
  EXPECT_TRUE(controller_.WaitForReports(0).empty());
  EXPECT_EQ(ConnectToPipe(endpoint_.name(), 1, ExpectedServer::kThisProcess).connection, nullptr);
}

}  // namespace
}  // namespace trelvis::testing
