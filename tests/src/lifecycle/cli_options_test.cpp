#include "cli_options.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace quorvan::cli {
namespace {

CommandLine Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

TEST(CliOptionsTest, DefaultsAreHttpOnPort8080AtInfoWithTheEmbeddedUpstream) {
  const CommandLine line = Parse({});
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_EQ(line.options.source_type, 0u);
  EXPECT_EQ(line.options.listen, "127.0.0.1:8080");
  EXPECT_FALSE(line.options.server.has_value());
  EXPECT_EQ(line.options.verbosity, 3u);
}

TEST(CliOptionsTest, EveryOptionIsTaken) {
  const CommandLine line =
      Parse({"--front", "socks5", "--listen", "[::1]:0", "--server", "127.0.0.1:1080", "--verbosity", "5"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.options.source_type, 1u);
  EXPECT_EQ(line.options.listen, "[::1]:0");
  EXPECT_EQ(line.options.server, "127.0.0.1:1080");
  EXPECT_EQ(line.options.verbosity, 5u);
}

TEST(CliOptionsTest, MistakesAreUsageErrorsWithAReason) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view error;
  };
  const auto cases = std::to_array<Case>({
      {{"--port", "80"}, "unknown argument \"--port\""},
      {{"--listen"}, "--listen needs a value"},
      {{"--front", "https"}, "--front must be http or socks5, not \"https\""},
      {{"--verbosity", "6"}, "--verbosity must be a number from 0 to 5, not \"6\""},
      {{"--verbosity", "-1"}, "--verbosity must be a number from 0 to 5, not \"-1\""},
      {{"--verbosity", "3x"}, "--verbosity must be a number from 0 to 5, not \"3x\""},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const CommandLine line = Parse(cases[i].arguments);
    EXPECT_EQ(line.action, CommandLine::Action::UsageError);
    EXPECT_EQ(line.error, cases[i].error);
  }
}

TEST(CliOptionsTest, HelpWinsOverTheRest) {
  EXPECT_EQ(Parse({"--front", "http", "--help", "--bogus"}).action, CommandLine::Action::ShowHelp);
}

}  // namespace
}  // namespace quorvan::cli
