#include "lifecycle/config_limits.h"

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quorvan {
namespace {

Config WithTexts(SourceType front, std::optional<std::string> username, std::optional<std::string> password,
                 std::optional<std::string> s5_username = std::nullopt) {
  Config config;
  config.source_type = front;
  config.username = std::move(username);
  config.password = std::move(password);
  config.s5_username = std::move(s5_username);
  return config;
}

TEST(ConfigLimitsTest, CredentialsMustFitTheirLengthByte) {
  const std::string longest(255, 'x');
  const std::string too_long = longest + "x";
  Config upstream_password = WithTexts(SourceType::Http, std::nullopt, std::nullopt, "u");
  upstream_password.s5_password = longest + "\u00e4";  // 256 characters, 257 bytes
  struct Case {
    const char* name;
    Config config;
    std::optional<std::string> fault;
  };
  const auto cases = std::to_array<Case>({
      {"all at their longest", WithTexts(SourceType::Socks5, longest, longest, longest), std::nullopt},
      {"upstream username", WithTexts(SourceType::Http, std::nullopt, std::nullopt, too_long),
       R"(config member "s5_username": expected at most 255 bytes, got 256)"},
      {"upstream password, counted in bytes", upstream_password,
       R"(config member "s5_password": expected at most 255 bytes, got 257)"},
      {"SOCKS5 front username", WithTexts(SourceType::Socks5, too_long, std::nullopt),
       R"(config member "username": longer than the 255 bytes a SOCKS5 client can send)"},
      {"SOCKS5 front password", WithTexts(SourceType::Socks5, "u", too_long),
       R"(config member "password": longer than the 255 bytes a SOCKS5 client can send)"},
      // Basic authorization has no length byte.
      {"HTTP front", WithTexts(SourceType::Http, too_long, too_long), std::nullopt},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConfigLimitFault(c.config), c.fault);
  }
}

}  // namespace
}  // namespace quorvan
