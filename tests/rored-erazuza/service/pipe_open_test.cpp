#include "service/pipe_open.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace trelvis {
namespace {

// Answers the opens as scripted and records what was asked.
class ScriptedPipeOpener final : public PipeOpenPort {
 public:
  explicit ScriptedPipeOpener(std::deque<PipeOpenAttempt> answers) : answers_(std::move(answers)) {}

  std::int32_t WaitForInstance(std::uint32_t waitMilliseconds) override {
    waits.push_back(waitMilliseconds);
    return waitError;
  }
  PipeOpenAttempt Open(std::uint32_t access, std::uint32_t flags) override {
    opens.push_back({access, flags});
    const PipeOpenAttempt answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }
  void Close() override { ++closes; }
  std::string ErrorText(std::int32_t error) override { return "error " + std::to_string(error); }

  std::int32_t waitError = 0;
  std::vector<std::uint32_t> waits;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> opens;
  int closes = 0;

 private:
  std::deque<PipeOpenAttempt> answers_;
};

constexpr PipeOpenAttempt kBusy{.error = 231};
constexpr PipeOpenAttempt kServedBy42{.serverProcessId = 42};

TEST(OpenTrustedPipeTest, OpensForIdentificationOnlyAndRetriesABusyPipe) {
  struct Case {
    std::deque<PipeOpenAttempt> answers;
    std::optional<std::string> result;
    std::size_t opens;
  };
  const auto cases = std::to_array<Case>({
      {{kServedBy42}, std::nullopt, 1},
      {{kBusy, kBusy, kServedBy42}, std::nullopt, 3},
      {{kBusy}, "error 231", 4},
      {{{.error = 5}}, "error 5", 1},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ScriptedPipeOpener opener(cases[i].answers);
    EXPECT_EQ(OpenTrustedPipe(opener, 5000, 42), cases[i].result);
    ASSERT_EQ(opener.opens.size(), cases[i].opens);
    EXPECT_EQ(opener.waits, std::vector<std::uint32_t>(cases[i].opens, 5000));
    // GENERIC_READ | GENERIC_WRITE; SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION
    EXPECT_EQ(opener.opens.front(), std::make_pair(0xC0000000u, 0x00110000u));
    EXPECT_EQ(opener.closes, 0);
  }
}

TEST(OpenTrustedPipeTest, RefusesAServerThatIsNotTheExpectedProcess) {
  ScriptedPipeOpener opener({kServedBy42});
  EXPECT_EQ(OpenTrustedPipe(opener, 1, 7), "the pipe is served by process 42, not by process 7");
  EXPECT_EQ(opener.closes, 1);
}

TEST(OpenTrustedPipeTest, NoFreeInstanceEndsTheOpen) {
  ScriptedPipeOpener opener({kServedBy42});
  opener.waitError = 121;
  EXPECT_EQ(OpenTrustedPipe(opener, 1, 42), "error 121");
  EXPECT_TRUE(opener.opens.empty());
}

}  // namespace
}  // namespace trelvis
