/*
 * Checks how an argument list becomes a CommandLine, which holds an action, the options and, for a
 * mistake, the error text. The tests cover defaults, both ways of giving a value, the exact
 * wording of errors and which argument decides when several compete. The address rule behind
 * --listen and --server is also tested directly through IsIpSocketAddress, and UsesConfigExport is
 * tested on parsed options.
 */
#include "cli_options.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_config.h"
#include "socket_address.h"

namespace quorvan::cli {
namespace {

// Lets a test pass a braced list. The views point at string literals, so they stay valid however
// long a result is kept.
CommandLine Parse(std::vector<std::string_view> arguments) { return ParseCommandLine(arguments); }

TEST(CliOptionsTest, DefaultsAreHttpOnPort8080AtInfoWithTheEmbeddedUpstream) {
  const CommandLine line = Parse({});
  ASSERT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_EQ(line.options.source_type, 0u);
  EXPECT_EQ(line.options.listen, "127.0.0.1:8080");
  // An absent server is what later selects the embedded upstream, so the default must be no value
  // and not some address.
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
  // An empty value after the equals sign counts as given, so "--verbosity=" fails the number check
  // and not the missing-value check. The name is split from its value only after two dashes:
  // "--bogus=1" is reported as "--bogus", but "-h=1" is quoted whole. The number must fill the
  // whole text, which rules out "3x".
  const auto cases = std::to_array<Case>({
      {{"--port", "80"}, "unknown argument \"--port\""},
      {{"--listen"}, "--listen needs a value"},
      {{"--front", "https"}, "--front must be http, socks5 or mixed, not \"https\""},
      {{"--verbosity", "6"}, "--verbosity must be a number from 0 to 5, not \"6\""},
      {{"--verbosity", "-1"}, "--verbosity must be a number from 0 to 5, not \"-1\""},
      {{"--verbosity", "3x"}, "--verbosity must be a number from 0 to 5, not \"3x\""},
      {{"--verbosity="}, "--verbosity must be a number from 0 to 5, not \"\""},
      {{"--check=yes"}, "--check takes no value"},
      {{"--bogus=1"}, "unknown argument \"--bogus\""},
      {{"-h=1"}, "unknown argument \"-h=1\""},
      {{"--listen", "localhost:8080"},
       R"(--listen must be an IP socket address such as "127.0.0.1:8080" or "[::1]:8080", not "localhost:8080")"},
      {{"--server=127.0.0.1"},
       R"(--server must be an IP socket address such as "127.0.0.1:8080" or "[::1]:8080", not "127.0.0.1")"},
      // The first mistake is the one named.
      {{"--front", "ftp", "--listen", "nowhere"}, "--front must be http, socks5 or mixed, not \"ftp\""},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const CommandLine line = Parse(cases[i].arguments);
    EXPECT_EQ(line.action, CommandLine::Action::UsageError);
    EXPECT_EQ(line.error, cases[i].error);
  }
}

TEST(CliOptionsTest, ValuesAfterAnEqualsSignAreTakenAsTheNextArgumentIs) {
  // Only the first equals sign separates name from value, so "--password=a=b" gives "a=b".
  // "--user=" sets an empty user, which differs from leaving the option out.
  const CommandLine line = Parse({"--front=socks5", "--listen=[::1]:0", "--server", "127.0.0.1:1080", "--verbosity=5",
                                  "--password=a=b", "--user=", "--check"});
  ASSERT_EQ(line.action, CommandLine::Action::Check) << line.error;
  EXPECT_EQ(line.options.source_type, 1u);
  EXPECT_EQ(line.options.listen, "[::1]:0");
  EXPECT_EQ(line.options.server, "127.0.0.1:1080");
  EXPECT_EQ(line.options.verbosity, 5u);
  EXPECT_EQ(line.options.password, "a=b");
  EXPECT_EQ(line.options.user, "");
}

TEST(CliOptionsTest, HelpAndVersionWinOverTheRest) {
  // Arguments are taken from left to right, and help or version ends the reading, so a mistake
  // after it goes unnoticed. In the last line the bad address comes first and is therefore the
  // result.
  EXPECT_EQ(Parse({"--front", "http", "--help", "--bogus"}).action, CommandLine::Action::ShowHelp);
  EXPECT_EQ(Parse({"--check", "--version", "--listen", "nowhere"}).action, CommandLine::Action::ShowVersion);
  EXPECT_EQ(Parse({"--listen", "nowhere", "--version"}).action, CommandLine::Action::UsageError);
}

TEST(SocketAddressTest, OnlyIpAddressesWithAPortAreTaken) {
  struct Case {
    std::string_view text;
    bool taken;
  };
  // Ports run from 0 to 65535, IPv6 needs brackets and may carry a scope, and IPv4 must not have
  // brackets. The last text is given its length, 9 + 1 + 3 = 13, because a view built from the
  // bare literal would end at the zero byte and never test it.
  const auto cases = std::to_array<Case>({
      {"127.0.0.1:0", true},
      {"0.0.0.0:65535", true},
      {"[::1]:8080", true},
      {"[fe80::1%1]:80", true},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:-1", false},
      {"127.0.0.1:80x", false},
      {"127.0.0.1:", false},
      {"127.0.0.1", false},
      {"localhost:80", false},
      {"::1:80", false},
      {"[127.0.0.1]:80", false},
      {"[::1]", false},
      {":80", false},
      {std::string_view("127.0.0.1\0:80", 13), false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(IsIpSocketAddress(cases[i].text), cases[i].taken) << cases[i].text;
  }
}

TEST(CliOptionsTest, CredentialShorthandsAreTakenAsTheyStand) {
  // The space and the colon in "a b:c" must survive unsplit, and an empty string as the next
  // argument is a value.
  const CommandLine line = Parse({"--config", "run.json", "--user", "alice", "--password", "a b:c", "--upstream-user",
                                  "bob", "--upstream-password", "", "--acl", "rules.txt"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.options.config_file, "run.json");
  EXPECT_EQ(line.options.user, "alice");
  EXPECT_EQ(line.options.password, "a b:c");
  EXPECT_EQ(line.options.upstream_user, "bob");
  EXPECT_EQ(line.options.upstream_password, "");
  EXPECT_EQ(line.options.acl_file, "rules.txt");
  EXPECT_TRUE(UsesConfigExport(line.options));
  // A front of socks5 alone does without the config export, while mixed needs it even with no
  // other option.
  EXPECT_FALSE(UsesConfigExport(Parse({"--front", "socks5"}).options));
  EXPECT_TRUE(UsesConfigExport(Parse({"--front", "mixed"}).options));
  EXPECT_EQ(Parse({"--upstream-password"}).error, "--upstream-password needs a value");
}

}  // namespace
}  // namespace quorvan::cli
