#include "cli_options.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_config.h"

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
      {{"--front", "https"}, "--front must be http, socks5 or mixed, not \"https\""},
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

TEST(CliOptionsTest, CredentialShorthandsAreTakenAsTheyStand) {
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
  EXPECT_FALSE(UsesConfigExport(Parse({"--front", "socks5"}).options));
  EXPECT_TRUE(UsesConfigExport(Parse({"--front", "mixed"}).options));
  EXPECT_EQ(Parse({"--upstream-password"}).error, "--upstream-password needs a value");
}

TEST(CliOptionsTest, PasswordOptionsWinOverTheEnvironment) {
  const auto environment = [](const char* name) -> std::optional<std::string> {
    return std::string(name) == kPasswordVariable ? "from env" : "upstream from env";
  };
  CliOptions from_environment = Parse({}).options;
  TakePasswordsFromEnvironment(from_environment, environment);
  EXPECT_EQ(from_environment.password, "from env");
  EXPECT_EQ(from_environment.upstream_password, "upstream from env");

  CliOptions given = Parse({"--password", "given", "--upstream-password", "given too"}).options;
  TakePasswordsFromEnvironment(given, environment);
  EXPECT_EQ(given.password, "given");
  EXPECT_EQ(given.upstream_password, "given too");

  CliOptions unset = Parse({}).options;
  TakePasswordsFromEnvironment(unset, [](const char*) { return std::optional<std::string>(); });
  EXPECT_FALSE(UsesConfigExport(unset));
}

TEST(CliOptionsTest, ConfigDocumentTakesTheGivenOptionsOverItsMembers) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view document;
    std::string_view json;
  };
  const auto cases = std::to_array<Case>({
      {{"--user", "alice", "--password", "pw"},
       "{}",
       R"({"source_type":"Http","listen_addr":"127.0.0.1:8080","server_addr":"127.0.0.1:9","username":"alice",)"
       R"("password":"pw","verbosity":"Info"})"},
      // The document's members stay unless an option is given; defaults do not count.
      {{"--upstream-user", "bob", "--acl", "rules.txt", "--verbosity", "4"},
       R"({"source_type": "Socks5", "listen_addr": "[::1]:1081", "server_addr": "192.0.2.7:1080", "verbosity": "Off"})",
       R"({"source_type":"Socks5","listen_addr":"[::1]:1081","server_addr":"192.0.2.7:1080","verbosity":"Debug",)"
       R"("s5_username":"bob","acl_file":"rules.txt"})"},
      {{"--front", "http", "--listen", "127.0.0.1:0", "--server", "127.0.0.1:1080"},
       R"({"source_type": "Socks5", "listen_addr": "[::1]:1081", "server_addr": "192.0.2.7:1080"})",
       R"({"source_type":"Http","listen_addr":"127.0.0.1:0","server_addr":"127.0.0.1:1080","verbosity":"Info"})"},
      {{"--front", "mixed"},
       R"({"source_type": "Socks5"})",
       R"({"source_type":"Mixed","listen_addr":"127.0.0.1:8080","server_addr":"127.0.0.1:9","verbosity":"Info"})"},
      // Not an object: handed on unchanged, for the library to name the fault.
      {{"--user", "alice"}, R"({"verbosity": )", R"({"verbosity": )"},
      {{"--user", "alice"}, "", ""},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const CliOptions options = Parse(cases[i].arguments).options;
    EXPECT_EQ(ConfigJson(options, cases[i].document, "127.0.0.1:9"), cases[i].json);
  }
}

TEST(CliOptionsTest, EmbeddedUpstreamOnlyWhenNothingNamesTheServer) {
  EXPECT_TRUE(NeedsEmbeddedUpstream(Parse({}).options, "{}"));
  EXPECT_FALSE(NeedsEmbeddedUpstream(Parse({}).options, R"({"server_addr": "127.0.0.1:1080"})"));
  EXPECT_FALSE(NeedsEmbeddedUpstream(Parse({"--server", "127.0.0.1:1080"}).options, "{}"));
}

}  // namespace
}  // namespace quorvan::cli
