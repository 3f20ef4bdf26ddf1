/*
 * Checks how command-line options, password variables and a JSON config document become the one
 * document the library is given. Arguments go through ParseCommandLine and then MergeConfig, and
 * the merged result is compared either as ConfigJson's compact text or as PrintableConfig's
 * indented, masked text. Both are compared as exact strings, so member order counts as much as the
 * values. Input that cannot be used is expected to throw UsageError, whose full message is
 * compared too.
 */
#include "cli_config.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usage_error.h"

namespace quorvan::cli {
namespace {

// The check here does not stop the test: a rejected command line is reported with its error text,
// and the caller goes on with the options as the parser left them.
CliOptions Options(std::vector<std::string_view> arguments) {
  const CommandLine line = ParseCommandLine(arguments);
  EXPECT_NE(line.action, CommandLine::Action::UsageError) << line.error;
  return line.options;
}

TEST(CliConfigTest, PasswordOptionsWinOverTheEnvironment) {
  // Every name but kPasswordVariable gets the upstream value, so swapping the two variables would
  // put the wrong text in each field and fail the test.
  const auto environment = [](const char* name) -> std::optional<std::string> {
    return std::string(name) == kPasswordVariable ? "from env" : "upstream from env";
  };
  CliOptions from_environment = Options({});
  TakePasswordsFromEnvironment(from_environment, environment);
  EXPECT_EQ(from_environment.password, "from env");
  EXPECT_EQ(from_environment.upstream_password, "upstream from env");

  CliOptions given = Options({"--password", "given", "--upstream-password", "given too"});
  TakePasswordsFromEnvironment(given, environment);
  EXPECT_EQ(given.password, "given");
  EXPECT_EQ(given.upstream_password, "given too");

  CliOptions unset = Options({});
  // With neither an option nor a variable, the lookup must leave the options as they were: a run
  // without credentials does not need the config export.
  TakePasswordsFromEnvironment(unset, [](const char*) { return std::optional<std::string>(); });
  EXPECT_FALSE(UsesConfigExport(unset));
}

TEST(CliConfigTest, ConfigDocumentTakesTheGivenOptionsOverItsMembers) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view document;
    std::string_view json;
  };
  // The expected text also pins the order: a replaced member keeps its place and a new one goes to
  // the end. In the second case --verbosity 4 turns "Off" into "Debug" where it stood, while
  // s5_username and acl_file follow after it.
  const auto cases = std::to_array<Case>({
      // Nothing names the upstream: the embedded one's address goes in.
      {{"--user", "alice", "--password", "pw"},
       "{}",
       R"({"source_type":"Http","listen_addr":"127.0.0.1:8080","username":"alice","password":"pw",)"
       R"("verbosity":"Info","server_addr":"127.0.0.1:9"})"},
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
       R"({"source_type":"Mixed","listen_addr":"127.0.0.1:8080","verbosity":"Info","server_addr":"127.0.0.1:9"})"},
      // Members the program does not know are the library's to judge.
      {{},
       R"({"front": "Http"})",
       R"({"front":"Http","source_type":"Http","listen_addr":"127.0.0.1:8080","verbosity":"Info",)"
       R"("server_addr":"127.0.0.1:9"})"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const ConfigDocument document = MergeConfig(Options(cases[i].arguments), cases[i].document, "c.json");
    EXPECT_EQ(ConfigJson(document, "127.0.0.1:9"), cases[i].json);
  }
}

TEST(CliConfigTest, DocumentsTheRunCannotTakeAreUsageErrorsNamingTheirSource) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view document;
    std::string_view problem;
  };
  // Byte positions count from 1 and may lie one past the end: the first document has 14 bytes, so
  // its missing value is reported at byte 15, and the empty document fails at byte 1. A refused
  // address is shown as JSON, so a string keeps its quotes and the number 1080 has none.
  const auto cases = std::to_array<Case>({
      {{}, R"({"verbosity": )", R"(the config file "c.json" is not JSON: syntax error at byte 15)"},
      {{}, "", R"(the config file "c.json" is not JSON: syntax error at byte 1)"},
      {{}, R"(["Http"])", R"(the config file "c.json" is not a JSON object)"},
      {{},
       R"({"listen_addr": "localhost:1081"})",
       R"(listen_addr in the config file "c.json" must be an IP socket address such as "127.0.0.1:8080" or )"
       R"("[::1]:8080", not "localhost:1081")"},
      {{},
       R"({"server_addr": 1080})",
       R"(server_addr in the config file "c.json" must be an IP socket address such as "127.0.0.1:8080" or )"
       R"("[::1]:8080", not 1080)"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      // The last argument is the wording that messages use for the source, so it is passed here as
      // the whole phrase the expected texts contain.
      MergeConfig(Options(cases[i].arguments), cases[i].document, R"(the config file "c.json")");
      ADD_FAILURE() << "taken: " << cases[i].document;
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string_view(error.what()), cases[i].problem);
    }
  }
  // An option that replaces the faulty member mends the document.
  EXPECT_NO_THROW(MergeConfig(Options({"--listen", "127.0.0.1:0"}), R"({"listen_addr": "x"})", "c.json"));
}

TEST(CliConfigTest, EmbeddedUpstreamOnlyWhenNothingNamesTheServer) {
  // The question is put to the merged document, so a server from either source is enough to do
  // without the embedded one.
  EXPECT_TRUE(NeedsEmbeddedUpstream(MergeConfig(Options({}), "{}", "c.json")));
  EXPECT_FALSE(NeedsEmbeddedUpstream(MergeConfig(Options({}), R"({"server_addr": "127.0.0.1:1080"})", "c.json")));
  EXPECT_FALSE(NeedsEmbeddedUpstream(MergeConfig(Options({"--server", "127.0.0.1:1080"}), "{}", "c.json")));
}

TEST(CliConfigTest, PrintedConfigMasksBothPasswords) {
  const ConfigDocument document =
      MergeConfig(Options({"--user", "alice", "--password", "secret", "--upstream-password", "also secret"}),
                  R"({"s5_username": "bob"})", "c.json");
  // The user names stay readable, and no server_addr is printed because the embedded upstream's
  // address is not part of the merged document.
  EXPECT_EQ(PrintableConfig(document, "c.json"), R"({
  "s5_username": "bob",
  "source_type": "Http",
  "listen_addr": "127.0.0.1:8080",
  "username": "alice",
  "password": "<masked>",
  "s5_password": "<masked>",
  "verbosity": "Info"
})");
}

// The library judges the document as the file has it: repeated members stay
// (an option replaces the first), and nesting of any depth reaches it whole.
TEST(CliConfigTest, DocumentReachesTheLibraryAsTheFileHasIt) {
  // Only the first verbosity becomes "Debug"; the later "Info" and the null user name pass through
  // unchanged.
  EXPECT_EQ(ConfigJson(MergeConfig(Options({"--verbosity", "4"}),
                                   R"({"verbosity": "Off", "s5_username": null, "verbosity": "Info"})", "c.json"),
                       "127.0.0.1:9"),
            R"({"verbosity":"Debug","s5_username":null,"verbosity":"Info","source_type":"Http",)"
            R"("listen_addr":"127.0.0.1:8080","server_addr":"127.0.0.1:9"})");

  // Code that recursed once per level while parsing, writing or freeing the document would risk
  // running out of stack at this depth.
  constexpr std::size_t kDepth = 100000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  const ConfigDocument document = MergeConfig(Options({}), R"({"acl_file": )" + deep + "}", "c.json");
  EXPECT_EQ(
      ConfigJson(document, "127.0.0.1:9"),
      R"({"acl_file":)" + deep +
          R"(,"source_type":"Http","listen_addr":"127.0.0.1:8080","verbosity":"Info","server_addr":"127.0.0.1:9"})");
  // Printing has a depth limit that ConfigJson does not have, so the document that was just
  // written whole must be refused here with an error.
  try {
    PrintableConfig(document, R"(the config file "c.json")");
    ADD_FAILURE() << "a document 100,000 deep was printed";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(), R"(the config file "c.json" is nested deeper than 100 levels, too deep to print)");
  }
  try {
    // The same nesting without an object around it is still valid JSON, so the message must be
    // about the missing object and not about syntax.
    MergeConfig(Options({}), deep, R"(the config file "c.json")");
    ADD_FAILURE() << "an array was taken for the document";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(), R"(the config file "c.json" is not a JSON object)");
  }
}

TEST(CliConfigTest, PrintedConfigIndentsNestedValuesAsTheLibraryRecordDoes) {
  const ConfigDocument document =
      MergeConfig(Options({}), R"({"extra": {"a": [1, {"b": null}], "c": {}}, "password": null})", "c.json");
  // Each level indents by two spaces and an empty object stays on one line. A null password is
  // printed as null, since there is nothing to mask.
  EXPECT_EQ(PrintableConfig(document, "c.json"), R"({
  "extra": {
    "a": [
      1,
      {
        "b": null
      }
    ],
    "c": {}
  },
  "password": null,
  "source_type": "Http",
  "listen_addr": "127.0.0.1:8080",
  "verbosity": "Info"
})");
}

}  // namespace
}  // namespace quorvan::cli
