/*
 * Checks the server side of the SOCKS5 username/password exchange: parsing the client's request
 * and encoding the two-byte status. AuthRequest builds the input from two texts, and the parser
 * must give back both texts and the exact number of bytes used. A wrong version has to be refused
 * at the first byte, before the caller's request is touched.
 */
#include "socks5/username_password_server.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "codec_test_support.h"

namespace quorvan::socks5::codec_test {
namespace {

// VER X'01', ULEN, UNAME, PLEN, PASSWD.
Bytes AuthRequest(const std::string& user, const std::string& password) {
  // Joined as text: GCC 12 at -O3 sees a false overflow in vector inserts.
  const std::string text =
      std::string(1, '\x01') + static_cast<char>(user.size()) + user + static_cast<char>(password.size()) + password;
  // Each char becomes a byte again here: a length of 255, possibly negative as a char, ends up as
  // 0xFF. Texts must not exceed 255 bytes, since the cast would keep just the low byte of a larger
  // length.
  return Bytes(text.begin(), text.end());
}

TEST(UsernamePasswordServerTest, ParsesBothFieldsAndLeavesTrailingBytes) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
  };
  // The binary row gives its length, 3, because a plain literal would end at the zero byte.
  // Lengths come from the count bytes, so a zero inside a text must survive.
  const auto cases = std::to_array<Case>({
      {"plain", "alice", "open sesame"},
      {"empty fields", "", ""},
      {"longest fields", std::string(255, 'u'), std::string(255, 'p')},
      {"binary bytes", std::string("a\0b", 3), "\xff\x01"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    Bytes bytes = AuthRequest(cases[i].user, cases[i].password);
    // Taken before the extra byte is added, so it is the size of the request alone.
    const std::size_t size = bytes.size();
    bytes.push_back(0x05);  // the request that follows
    UsernamePasswordRequest request;
    const auto parsed = ParseUsernamePasswordRequest(bytes, request);
    ASSERT_TRUE(parsed) << Describe(parsed);
    EXPECT_EQ(*parsed, size);
    EXPECT_EQ(request.username, cases[i].user);
    EXPECT_EQ(request.password, cases[i].password);
    // Built anew without the trailing byte: with it, the longest proper prefix would already be a
    // whole request.
    ExpectNeedMoreForEveryPrefix(AuthRequest(cases[i].user, cases[i].password), [](std::span<const std::uint8_t> b) {
      UsernamePasswordRequest unused;
      return ParseUsernamePasswordRequest(b, unused);
    });
  }
  EXPECT_EQ(AuthRequest(std::string(255, 'u'), std::string(255, 'p')).size(), kMaxUsernamePasswordRequestSize);
}

TEST(UsernamePasswordServerTest, RefusesAnotherVersionAtItsFirstByte) {
  // Preset texts show whether a refused parse has written to the caller's object.
  UsernamePasswordRequest request{"kept", "kept"};
  const Bytes socks5_greeting = {0x05, 0x01, 0x02};
  EXPECT_EQ(ParseUsernamePasswordRequest(socks5_greeting, request).error(), Error::BadUsernamePasswordVersion);
  // A single byte must give the version error, not a call for more bytes.
  const Bytes version_only = {0x00};
  EXPECT_EQ(ParseUsernamePasswordRequest(version_only, request).error(), Error::BadUsernamePasswordVersion);
  EXPECT_EQ(request.username, "kept");
}

TEST(UsernamePasswordServerTest, EncodesTheStatus) {
  EXPECT_EQ(EncodeUsernamePasswordStatus(true), (std::array<std::uint8_t, 2>{0x01, 0x00}));
  EXPECT_EQ(EncodeUsernamePasswordStatus(false), (std::array<std::uint8_t, 2>{0x01, 0x01}));
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
