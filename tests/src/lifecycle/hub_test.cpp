// Run and stop with runtimes that fail or stall on demand.
#include "lifecycle/api.h"

#include <atomic>
#include <future>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "lifecycle/dump_logger.h"
#include "listen/connection_pool.h"
#include "log_line_recorder.h"

namespace quorvan::api {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class HubTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static LogCallbackSlot slot;
    static DumpLogger logger{slot};
    ASSERT_FALSE(log::SetSink(logger));
    slot.Set(&test::LogLineRecorder::Callback, &recorder_);
  }
  void SetUp() override {
    recorder_.Clear();
    log::SetMaxLevel(log::LevelFilter::Info);
  }

  // Runs `hub` on a thread with an HTTP front on a system-chosen port.
  std::future<std::int32_t> StartRun(Hub& hub) {
    Config config;
    config.listen_addr.port(0);
    auto listening = std::make_shared<std::promise<void>>();
    listening_ = listening->get_future();
    return std::async(std::launch::async, [&hub, config, listening] {
      return hub.Run(config, [listening](const boost::asio::ip::tcp::endpoint&) { listening->set_value(); });
    });
  }

  bool WaitUntilListening() { return listening_.wait_for(std::chrono::seconds(5)) == std::future_status::ready; }

  static inline test::LogLineRecorder recorder_;
  std::future<void> listening_;
};

TEST_F(HubTest, RunWithoutRuntimeLeavesTheSlotEmpty) {
  RuntimeFactories factories = DefaultRuntimeFactories();
  auto working = factories.run;
  std::atomic<int> attempts{0};
  factories.run = [&]() -> std::unique_ptr<RunRuntime> {
    if (attempts++ == 0) throw std::runtime_error("no threads left");
    return working();
  };
  Hub hub(factories);

  auto refused = StartRun(hub);
  EXPECT_EQ(refused.get(), QUORVAN_RUN_ALREADY_STARTED);
  EXPECT_THAT(recorder_.Untimed(),
              ElementsAre("[ERROR quorvan::api] - failed to create the async runtime with error: no threads left"));
  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_NOT_STARTED);

  auto run = StartRun(hub);
  ASSERT_TRUE(WaitUntilListening());
  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_REQUESTED);
  EXPECT_EQ(run.get(), QUORVAN_RUN_STOPPED);
}

TEST_F(HubTest, StopWithoutRuntimeStillEndsTheFrontByClosingTheChannel) {
  RuntimeFactories factories = DefaultRuntimeFactories();
  factories.stop = []() -> std::unique_ptr<boost::asio::io_context> {
    throw std::runtime_error("no descriptors left");
  };
  Hub hub(factories);
  auto run = StartRun(hub);
  ASSERT_TRUE(WaitUntilListening());
  recorder_.Clear();

  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_NO_RUNTIME);
  EXPECT_EQ(run.get(), QUORVAN_RUN_STOPPED);
  EXPECT_THAT(recorder_.Untimed(),
              ElementsAre("[ERROR quorvan::api] - failed to create the async runtime with error: no descriptors left",
                          "[INFO  quorvan::http2socks] - quit signal received"));
  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_NOT_STARTED);
}

// The test of a free slot and the claim are one step, so a run that is
// still creating its runtime already refuses a second run, while stop
// finds nothing to stop yet.
TEST_F(HubTest, StartingRunRefusesASecondRunButIsNotYetStoppable) {
  RuntimeFactories factories = DefaultRuntimeFactories();
  auto working = factories.run;
  std::promise<void> creating;
  std::promise<void> may_finish;
  factories.run = [&, finish = may_finish.get_future().share()] {
    creating.set_value();
    finish.wait();
    return working();
  };
  Hub hub(factories);
  auto run = StartRun(hub);
  creating.get_future().wait();

  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_NOT_STARTED);
  EXPECT_EQ(hub.Run(Config{}, [](const boost::asio::ip::tcp::endpoint&) { FAIL() << "announced"; }),
            QUORVAN_RUN_ALREADY_STARTED);
  EXPECT_THAT(recorder_.Untimed(), ElementsAre("[ERROR quorvan::api] - quorvan not started",
                                               "[ERROR quorvan::api] - quorvan already started"));

  may_finish.set_value();
  ASSERT_TRUE(WaitUntilListening());
  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_REQUESTED);
  EXPECT_EQ(run.get(), QUORVAN_RUN_STOPPED);
}

TEST_F(HubTest, ConfigRecordOnlyAtInfo) {
  log::SetMaxLevel(log::LevelFilter::Warn);
  Hub hub;
  auto run = StartRun(hub);
  ASSERT_TRUE(WaitUntilListening());
  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_REQUESTED);
  EXPECT_EQ(run.get(), QUORVAN_RUN_STOPPED);
  EXPECT_THAT(recorder_.Lines(), ::testing::IsEmpty());

  log::SetMaxLevel(log::LevelFilter::Info);
  run = StartRun(hub);
  ASSERT_TRUE(WaitUntilListening());
  EXPECT_EQ(hub.Stop(), QUORVAN_STOP_REQUESTED);
  EXPECT_EQ(run.get(), QUORVAN_RUN_STOPPED);
  EXPECT_THAT(recorder_.Untimed(), Contains(::testing::StartsWith("[INFO  quorvan::api] - config: {\n")));
}

TEST_F(HubTest, WorkerThreadOutlivesAConnectionTaskThatThrows) {
  ConnectionPool pool(1);
  const auto executor = pool.LeastLoaded().Executor();
  boost::asio::post(executor, [] { throw std::runtime_error("bad handler"); });
  boost::asio::post(executor, [] { throw 7; });
  std::promise<void> ran;
  boost::asio::post(executor, [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THAT(recorder_.Untimed(),
              ElementsAre("[ERROR quorvan::api] - connection task failed with error: bad handler",
                          "[ERROR quorvan::api] - connection task failed with error: unexpected exception"));
}

}  // namespace
}  // namespace quorvan::api
