/*
 * Pins the message text of three SOCKS5 errors and the name of their category.
 */
#include "socks5/socks5_error.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace quorvan::socks5 {
namespace {

struct TextCase {
  Error error;
  const char* text;
};

// Texts that other modules log verbatim.
TEST(Socks5ErrorTest, TextsReachTheLogAsWritten) {
  const auto cases = std::to_array<TextCase>({
      {Error::NeedMore, "incomplete SOCKS5 message"},
      {Error::NoAcceptableMethod, "No available handshake method provided by client"},
      {Error::FragmentNotSupported, "[UDP] packet fragment is not supported"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // The conversion from the enum is tested too: it attaches the category, which supplies both
    // the message and the name checked below.
    const boost::system::error_code error = cases[i].error;
    EXPECT_EQ(error.message(), cases[i].text);
    EXPECT_STREQ(error.category().name(), "quorvan.socks5");
  }
}

}  // namespace
}  // namespace quorvan::socks5
