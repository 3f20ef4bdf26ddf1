#include "routing/command_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "fake_tools/fake_tool_dir.h"

namespace trelvis {
namespace {

using ::testing::ElementsAre;

// The tools are started by path: on Windows a bare name runs the system's own.
class CommandRunnerTest : public ::testing::Test {
 protected:
  std::u16string Tool(const std::string& name) const { return tools_.ToolPath(name).u16string(); }

  zeq::testing::FakeToolDir tools_;
};

TEST_F(CommandRunnerTest, ResultFollowsExitCodeAndStandardError) {
  struct Case {
    const char* exitCode;
    const char* out;
    const char* err;
    std::int32_t expected;
  };
  const auto cases = std::to_array<Case>({
      {"0", "Ok.\n", "", 0},
      {"0", "", "The object already exists.\n", -1},
      {"0", "Ok.\n", "x", -1},
      {"1", "", "", 1},
      {"1", "Ok.\n", "Element not found.\n", 1},
      {"87", "", "", 87},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    tools_.Script("EXIT", cases[i].exitCode);
    tools_.Script("STDOUT", cases[i].out);
    tools_.Script("STDERR", cases[i].err);
    EXPECT_EQ(RunCommand(Tool("netsh"), u"interface show"), cases[i].expected);
  }
  EXPECT_EQ(tools_.Runs().size(), cases.size());
}

TEST_F(CommandRunnerTest, ChildSeesTheArgumentsAWindowsProgramWould) {
  EXPECT_EQ(RunCommand(Tool("netsh"),
                       u"interface ipv4 add route 10.0.0.0/8 nexthop=192.168.1.1 interface=\"4\" "
                       u"metric=0 store=active"),
            0);
  EXPECT_EQ(RunCommand(Tool("route"), u"\"two words\" a\\\\\"b c\" d\\\"e f\\g"), 0);
  EXPECT_THAT(tools_.Runs(),
              ElementsAre("netsh|interface|ipv4|add|route|10.0.0.0/8|nexthop=192.168.1.1|"
                          "interface=4|metric=0|store=active",
                          "route|two words|a\\b c|d\"e|f\\g"));
}

TEST_F(CommandRunnerTest, ProgramPathIsQuotedExactlyOnce) {
  // The tools' directory name holds a space: a path quoted twice would split.
  const std::u16string path = tools_.ToolPath("route").u16string();
  EXPECT_EQ(RunCommand(u"\"" + path + u"\"", u"print"), 0);
  EXPECT_EQ(RunCommand(path, u"delete 10.0.0.0/8"), 0);
  EXPECT_THAT(tools_.Runs(), ElementsAre("route|print", "route|delete|10.0.0.0/8"));
}

TEST_F(CommandRunnerTest, ArgumentLineIsCutAt519Units) {
  const std::u16string network(600, u'1');
  EXPECT_EQ(RunCommandFormatted(Tool("route"), u"delete %s", {network}), 0);
  EXPECT_THAT(tools_.Runs(), ElementsAre("route|delete|" + std::string(519 - 7, '1')));
}

TEST_F(CommandRunnerTest, ChildFloodingStandardErrorDoesNotBlockTheRunner) {
  tools_.Script("STDERR_BYTES", std::to_string(1 << 20));
  EXPECT_EQ(RunCommand(Tool("netsh"), u"trace show"), -1);
  tools_.Script("EXIT", "2");
  EXPECT_EQ(RunCommand(Tool("netsh"), u"trace show"), 2);
}

TEST_F(CommandRunnerTest, ChildThatRunsPastItsBoundIsEndedAndFails) {
  tools_.Script("HANG_MS", "120000");
  const auto started = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunCommandWithin(Tool("netsh"), u"trace show", std::chrono::milliseconds(300)), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            tools_.ToolPath("netsh").string() + " did not end within 300 ms and was ended.\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_THAT(tools_.Runs(), ElementsAre("netsh|trace|show"));
}

TEST_F(CommandRunnerTest, ProgramThatCannotStartFails) {
  ::testing::internal::CaptureStdout();
  // The system's error code appears only in the message; the result is plain -1.
  EXPECT_EQ(RunCommand(u"zeq-no-such-tool", u"x"), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "CreateProcess failed (2).\n");
}

}  // namespace
}  // namespace trelvis
