/*
 * Checks the client side of the SOCKS5 username/password exchange: encoding the request and
 * parsing the server's two-byte status. The parser reports a refusal by the server as a successful
 * parse with a nonzero status; errors are kept for a wrong version or missing bytes.
 */
#include "socks5/username_password_client.h"

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "socks5/socks5_error.h"

namespace quorvan::socks5::codec_test {
namespace {

TEST(Socks5UsernamePasswordRequestTest, EncodesCountedTextsOrRefusesTheLongOnes) {
  struct Case {
    const char* name;
    std::string username;
    std::string password;
    std::optional<Bytes> expected;  // empty: Error::CredentialTooLong
  };
  // One byte holds each length, so 255 is the longest text that fits. The longest pair takes 1 + 1
  // + 255 + 1 + 255 = 513 bytes, and one more letter in either text must be refused, not cut off.
  const std::string longest(255, 'x');
  const auto cases = std::to_array<Case>({
      {"short pair", "user", "pw", Bytes{0x01, 0x04, 'u', 's', 'e', 'r', 0x02, 'p', 'w'}},
      {"empty password", "u", "", Bytes{0x01, 0x01, 'u', 0x00}},
      {"longest pair", longest, longest,
       Concat({{0x01, 0xFF}, Bytes(longest.begin(), longest.end()), {0xFF}, Bytes(longest.begin(), longest.end())})},
      {"username too long", longest + "x", "pw", std::nullopt},
      {"password too long", "user", longest + "x", std::nullopt},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    const auto request = EncodeUsernamePasswordRequest(cases[i].username, cases[i].password);
    if (!cases[i].expected) {
      EXPECT_EQ(request.error(), Error::CredentialTooLong);
      continue;
    }
    ASSERT_TRUE(request) << request.error().message();
    EXPECT_EQ(Bytes(request->begin(), request->end()), *cases[i].expected);
  }
}

TEST(Socks5UsernamePasswordStatusTest, ParsesVersionOneAndAnyStatus) {
  struct Case {
    const char* name;
    Bytes bytes;
    boost::system::result<std::size_t> expected;
    // Read only for rows that parse; the error rows leave it at 0.
    std::uint8_t status = 0;
  };
  const auto cases = std::to_array<Case>({
      {"success", {0x01, 0x00}, 2, 0x00},
      {"failure, with bytes behind it", {0x01, 0x01, 0x05}, 2, 0x01},
      {"socks version instead of the sub-negotiation's", {0x05, 0x00}, Error::BadUsernamePasswordVersion},
      {"prefix", {0x01}, Error::NeedMore},
      {"empty", {}, Error::NeedMore},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    // A value that no row expects, so a parser that returns success without storing the status
    // fails the check.
    std::uint8_t status = 0x77;
    const auto result = ParseUsernamePasswordStatus(cases[i].bytes, status);
    EXPECT_EQ(Describe(result), Describe(cases[i].expected));
    if (result) {
      EXPECT_EQ(status, cases[i].status);
    }
  }
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
