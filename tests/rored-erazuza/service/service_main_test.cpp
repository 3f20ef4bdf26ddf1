/*
 * Drives ServiceMain on a thread against a fake service controller and a pipe, then checks the
 * statuses it reports and the messages its handler records. The fake keeps reports and the quit
 * flag under one mutex and condition variable, so the test thread can wait for what the service
 * thread does. StartService must bring the service to an idle accept loop before a test sends a
 * control through the registered handler. Stop or shutdown makes ServiceMain return, which lets
 * the test join the thread.
 */
#include <gtest/gtest.h>

#include <array>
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
constexpr ServiceStatus kStopped{.serviceType = 0x30, .currentState = 1, .controlsAccepted = 5};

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

  EXPECT_EQ(controller_.WaitForReports(2), (std::vector<ServiceStatus>{kRunning, kStopped}));
  const auto calls = handler_.WaitForCalls(3);
  ASSERT_EQ(calls.size(), 3u);
  // The text matched below has 36 characters, 32 hex digits and 4 hyphens, so 260 is not the
  // length of the text.
  EXPECT_EQ(calls[2].length, 260u);
  const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(calls[2].text, guid)) << calls[2].text;
  EXPECT_EQ(ConnectToPipe(endpoint_.name(), 1).connection, nullptr);
}

TEST_F(ServiceMainTest, ControlsReportTheStatus) {
  struct Case {
    std::uint32_t control;
    ServiceStatus reported;
  };
  const auto cases = std::to_array<Case>({
      {kControlInterrogate, kRunning},
      {200, kRunning},  // a user-defined control
      {kControlShutdown, kStopped},
      {kControlInterrogate, kStopped},
  });
  std::thread service = StartService();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    controller_.SendControl(cases[i].control);
    // The start made report 1, so control i makes report i + 2: the first control, i = 0, waits
    // for two.
    const auto reports = controller_.WaitForReports(i + 2);
    ASSERT_EQ(reports.size(), i + 2);
    EXPECT_EQ(reports.back(), cases[i].reported);
  }
  service.join();
  EXPECT_TRUE(handler_.WaitForWakeUp());
}

TEST_F(ServiceMainTest, FailedRegistrationReturnsWithoutReportingOrServing) {
  controller_.registrationSucceeds = false;
  // Runs on the test's own thread, so the list of reports is final when it returns and waiting for
  // 0 is enough.
  ServiceMain(host_);
  EXPECT_TRUE(controller_.WaitForReports(0).empty());
  EXPECT_EQ(ConnectToPipe(endpoint_.name(), 1).connection, nullptr);
}

}  // namespace
}  // namespace trelvis::testing
