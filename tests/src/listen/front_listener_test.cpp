// The listening socket of both fronts: a new run takes the port back at once
// after a stop that cut open connections, no other socket can take it while
// a front listens, and a failed bind is recorded with its address.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include "base/log.h"
#include "base/target_address.h"
#include "front_harness.h"
#include "http2socks/http2socks.h"
#include "loopback_client.h"
#include "recording_sink.h"
#include "scripted_upstream.h"
#include "socks2socks/socks2socks.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tcp = asio::ip::tcp;

struct FrontCase {
  const char* name;
  FrontFunction front;
  std::string_view log_target;
  // A request that makes the front dial the upstream, so that a connection
  // there shows the front has taken the client's.
  std::string upstream_request;
};

const FrontCase kFronts[] = {
    {"Http", RunHttpFront, log::kHttpTarget, "GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n\r\n"},
    // Greeting offering no authentication, then CONNECT 127.0.0.1:80.
    {"Socks5", RunSocksFront, log::kSocksTarget,
     std::string("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x50", 13)},
};

void PrintTo(const FrontCase& front_case, std::ostream* out) { *out << front_case.name; }

class FrontListenerTest : public ::testing::TestWithParam<FrontCase> {
 protected:
  void SetUp() override {
    sink_.Clear();
    log::SetMaxLevel(log::LevelFilter::Info);
  }

  RecordingSink& sink_ = RecordingSink::Installed();
  ScriptedUpstream upstream_;
};

TEST_P(FrontListenerTest, RestartOnTheSamePortSucceedsAtOnceAfterAStopWithConnectionsOpen) {
  std::optional<LoopbackClient> client;
  tcp::endpoint bound;
  {
    FrontHarness first(GetParam().front, upstream_.Endpoint());
    bound = first.Endpoint();
    client.emplace(bound);
    ASSERT_FALSE(client->Write(GetParam().upstream_request));
    ASSERT_FALSE(upstream_.Accept());
    EXPECT_FALSE(first.Quit());
  }
  // The front closed its side first; the client's side is still open.
  EXPECT_NO_THROW(FrontHarness second(GetParam().front, upstream_.Endpoint(), bound));
}

TEST_P(FrontListenerTest, NoOtherSocketTakesThePortWhileTheFrontListens) {
  FrontHarness front(GetParam().front, upstream_.Endpoint());
  asio::io_context io;
  tcp::acceptor rival(io);
  rival.open(tcp::v4());
  rival.set_option(tcp::acceptor::reuse_address(true));
  boost::system::error_code error;
  rival.bind(front.Endpoint(), error);
  EXPECT_TRUE(error);
}

TEST_P(FrontListenerTest, FailedBindIsRecordedWithTheAddress) {
  FrontHarness holder(GetParam().front, upstream_.Endpoint());
  sink_.Clear();
  EXPECT_THROW(FrontHarness(GetParam().front, upstream_.Endpoint(), holder.Endpoint()), boost::system::system_error);
  EXPECT_THAT(sink_.Messages(log::Level::Error, GetParam().log_target),
              ElementsAre(AllOf(StartsWith("cannot listen on " + EndpointText(holder.Endpoint()) + ": "),
                                Not(HasSubstr("Unknown error")))));
}

INSTANTIATE_TEST_SUITE_P(BothFronts, FrontListenerTest, ::testing::ValuesIn(kFronts),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvan::test
