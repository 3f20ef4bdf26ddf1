#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "base/config.h"

namespace quorvan {
namespace {

TEST(ConfigParseTest, EmptyObjectGivesTheDefaults) {
  const auto parsed = ParseConfigJson("{}");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(ToJson(*parsed), ToJson(Config{}));
}

// A null for username leaves it unset, while the two addresses, which are not named at all, are
// compared with a fresh Config.
TEST(ConfigParseTest, MembersLeftOutKeepTheirDefaultsAndNullUnsets) {
  const auto parsed = ParseConfigJson(R"({"verbosity": "Debug", "source_type": "Socks5", "username": null})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->source_type, SourceType::Socks5);
  EXPECT_EQ(parsed->verbosity, Verbosity::Debug);
  EXPECT_FALSE(parsed->username.has_value());
  EXPECT_EQ(parsed->listen_addr, Config{}.listen_addr);
  EXPECT_EQ(parsed->server_addr, Config{}.server_addr);
}

TEST(ConfigParseTest, DumpParsesBackToTheSameRecordButForTheMaskedSecrets) {
  Config config;
  config.source_type = SourceType::Mixed;
  config.listen_addr = {boost::asio::ip::make_address("::1"), 0};
  config.username = "alice";
  config.password = "pw";
  config.server_addr = {boost::asio::ip::make_address("10.1.2.3"), 65535};
  config.s5_username = "";
  config.acl_file = std::filesystem::path(u8"r\u00e8gles/acl.txt");
  config.verbosity = Verbosity::Trace;

  const auto parsed = ParseConfigJson(ToJson(config));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->source_type, config.source_type);
  EXPECT_EQ(parsed->listen_addr, config.listen_addr);
  EXPECT_EQ(parsed->username, config.username);
  EXPECT_EQ(parsed->password, "<masked>");
  EXPECT_EQ(parsed->server_addr, config.server_addr);
  EXPECT_EQ(parsed->s5_username, config.s5_username);
  EXPECT_FALSE(parsed->s5_password.has_value());
  EXPECT_TRUE(parsed->acl_file == config.acl_file);
  EXPECT_EQ(parsed->verbosity, config.verbosity);
  EXPECT_EQ(ToJson(*parsed), ToJson(config));
}

TEST(ConfigParseTest, SecretsAreReadAsTheyStand) {
  const auto parsed = ParseConfigJson(R"({"password": "p\u00e4ss \"w\"", "s5_username": "u", "s5_password": ""})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // The escape for U+00E4 is decoded to its two UTF-8 bytes, C3 A4, and the escaped quotes lose
  // their backslashes.
  EXPECT_EQ(parsed->password, "p\xc3\xa4ss \"w\"");
  // An empty password counts as set. Were it read as unset, the optional would not equal "".
  EXPECT_EQ(parsed->s5_password, "");
}

TEST(ConfigParseTest, BadDocumentsAreRefusedWithTheMemberOrPositionNamed) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  constexpr auto kCases = std::to_array<Case>({
      {"", "config is not valid JSON: parse error at line 1, column 1:"},
      {R"({"verbosity": "Info",})", "config is not valid JSON: parse error at line 1, column 22:"},
      {"{\n  \"username\": \"a\"\n  \"password\": \"b\"\n}",
       "config is not valid JSON: parse error at line 3, column 12:"},
      {"[]", "config is not a JSON object but array"},
      {"null", "config is not a JSON object but null"},
      {R"({"password": "a", "verbosity": "Info", "password": "b"})",
       R"(config has the member "password" more than once)"},
      {R"({"username": {"a": 1, "a": 2}})", R"(config member "username": expected a string or null, got object)"},
      {R"({"listen_address": "127.0.0.1:80"})", R"(config has the unknown member "listen_address")"},
      {R"({"source_type": "socks5"})",
       R"(config member "source_type": expected one of Http, Socks5, Mixed, got "socks5")"},
      {R"({"source_type": 1})", R"(config member "source_type": expected one of Http, Socks5, Mixed, got number)"},
      {R"({"verbosity": "Verbose"})",
       R"(config member "verbosity": expected one of Off, Error, Warn, Info, Debug, Trace, got "Verbose")"},
      {R"({"verbosity": null})",
       R"(config member "verbosity": expected one of Off, Error, Warn, Info, Debug, Trace, got null)"},
      {R"({"listen_addr": "localhost:8080"})", R"(config member "listen_addr": expected an IP socket address)"},
      {R"({"listen_addr": "::1:8080"})", R"(config member "listen_addr": expected an IP socket address)"},
      {R"({"server_addr": "127.0.0.1:65536"})", R"(config member "server_addr": expected an IP socket address)"},
      {R"({"server_addr": "127.0.0.1"})", R"(config member "server_addr": expected an IP socket address)"},
      {R"({"server_addr": 1080})",
       R"(config member "server_addr": expected an IP socket address such as "127.0.0.1:8080" or "[::1]:8080", got number)"},
      {R"({"username": 7})", R"(config member "username": expected a string or null, got number)"},
      {R"({"password": ["x"]})", R"(config member "password": expected a string or null, got array)"},
      {R"({"s5_username": {}})", R"(config member "s5_username": expected a string or null, got object)"},
      {R"({"s5_password": true})", R"(config member "s5_password": expected a string or null, got boolean)"},
      {R"({"acl_file": ""})", R"(config member "acl_file": expected a file path, got an empty string)"},
      {R"({"acl_file": "rules.acl\u0000.txt"})",
       R"(config member "acl_file": expected a file path, got a string holding a NUL character)"},
      {R"({"acl_file": 1})", R"(config member "acl_file": expected a string or null, got number)"},
  });
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const auto parsed = ParseConfigJson(kCases[i].json);
    ASSERT_FALSE(parsed.has_value()) << "case " << i;
    EXPECT_TRUE(parsed.error().starts_with(kCases[i].error)) << "case " << i << ": " << parsed.error();
  }
}

// A password alone would never be sent.
TEST(ConfigParseTest, UpstreamPasswordComesWithAUsername) {
  const auto username_only = ParseConfigJson(R"({"s5_username": "u"})");
  ASSERT_TRUE(username_only.has_value()) << username_only.error();
  for (const std::string_view json : {R"({"s5_password": "p"})", R"({"s5_username": null, "s5_password": "p"})"}) {
    const auto parsed = ParseConfigJson(json);
    ASSERT_FALSE(parsed.has_value()) << json;
    EXPECT_EQ(parsed.error(), R"(config member "s5_password": set without s5_username)") << json;
  }
}

TEST(ConfigParseTest, TheErrorNeverShowsAPassword) {
  const auto parsed = ParseConfigJson(R"({"password": "hunter2", "s5_password": 12345})");
  ASSERT_FALSE(parsed.has_value());
  // Comparing the whole text proves that neither the valid password nor the rejected 12345 is
  // quoted; the latter appears only as its JSON type.
  EXPECT_EQ(parsed.error(), R"(config member "s5_password": expected a string or null, got number)");
}

}  // namespace
}  // namespace quorvan
