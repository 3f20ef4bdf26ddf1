#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "base/config.h"

namespace quorvan {
namespace {

TEST(ConfigJsonTest, DefaultRecordHasElevenLinesInFieldOrder) {
  EXPECT_EQ(ToJson(Config{}),
            "{\n"
            "  \"source_type\": \"Http\",\n"
            "  \"listen_addr\": \"127.0.0.1:8080\",\n"
            "  \"username\": null,\n"
            "  \"password\": null,\n"
            "  \"server_addr\": \"127.0.0.1:1080\",\n"
            "  \"s5_username\": null,\n"
            "  \"s5_password\": null,\n"
            "  \"acl_file\": null,\n"
            "  \"verbosity\": \"Info\"\n"
            "}");
}

TEST(ConfigJsonTest, Ipv6AddressesAreBracketedAndAnUnknownSourceIsSocks5) {
  Config config;
  config.source_type = static_cast<SourceType>(7);
  config.listen_addr = {boost::asio::ip::make_address("::1"), 1081};
  config.server_addr = {boost::asio::ip::make_address("fe80::1:2"), 0};
  config.verbosity = Verbosity::Off;
  const std::string json = ToJson(config);
  EXPECT_NE(json.find("  \"source_type\": \"Socks5\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("  \"listen_addr\": \"[::1]:1081\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("  \"server_addr\": \"[fe80::1:2]:0\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("  \"verbosity\": \"Off\"\n}"), std::string::npos) << json;
}

TEST(ConfigJsonTest, SetPasswordsAreMaskedAndUsernamesAndAclFileAreWritten) {
  Config config;
  config.username = "alice";
  config.password = "local-secret";
  config.s5_username = "bob";
  config.s5_password = "upstream-secret";
  config.acl_file = std::filesystem::path("rules.acl");
  const std::string json = ToJson(config);
  EXPECT_NE(json.find("  \"username\": \"alice\",\n  \"password\": \"<masked>\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("  \"s5_username\": \"bob\",\n  \"s5_password\": \"<masked>\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("  \"acl_file\": \"rules.acl\",\n"), std::string::npos) << json;
  // Both passwords contain "secret", so this one search shows that neither leaks anywhere in the
  // dump.
  EXPECT_EQ(json.find("secret"), std::string::npos) << json;
}

}  // namespace
}  // namespace quorvan
