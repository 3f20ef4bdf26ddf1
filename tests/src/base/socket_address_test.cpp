#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <boost/asio/ip/address.hpp>

#include "base/target_address.h"

namespace quorvan {
namespace {

using namespace std::string_view_literals;

// A NUL would end the text where the address parser reads it, so "1.2.3.4"
// followed by anything after a NUL passed as 1.2.3.4 before.
TEST(SocketAddressTest, TextWithANulIsNoAddress) {
  for (std::string_view text :
       {"127.0.0.1\0junk:80"sv, "[::1\0junk]:80"sv, "[fe80::1%\0\0\0\0001]:80"sv, "127.0.0.1:80\0"sv}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(ParseSocketAddress(text), std::nullopt);
  }
}

TEST(SocketAddressTest, PrintedAddressesParseBack) {
  for (std::string_view text : {"127.0.0.1:80", "0.0.0.0:0", "[::1]:1080", "[2001:db8::2]:65535"}) {
    auto endpoint = ParseSocketAddress(text);
    ASSERT_TRUE(endpoint.has_value()) << text;
    EXPECT_EQ(EndpointText(*endpoint), text);
  }
}

}  // namespace
}  // namespace quorvan
