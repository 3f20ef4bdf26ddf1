// The address options of a front's listener on Windows: SO_EXCLUSIVEADDRUSE,
// never SO_REUSEADDR, whichever choice the front passes.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "listen/listener.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int SocketOption(tcp::acceptor& acceptor, int name) {
  int value = -1;
  int size = sizeof value;
  EXPECT_EQ(getsockopt(acceptor.native_handle(), SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size), 0);
  return value;
}

TEST(ListenerOptionsTest, BothChoicesBindExclusivelyWithoutAddressReuse) {
  for (const AddressReuse reuse : {AddressReuse::Off, AddressReuse::On}) {
    SCOPED_TRACE(static_cast<int>(reuse));
    asio::io_context io;
    tcp::acceptor acceptor(io);
    ASSERT_FALSE(OpenListener(acceptor, tcp::endpoint(asio::ip::address_v4::loopback(), 0), reuse));
    EXPECT_EQ(SocketOption(acceptor, SO_EXCLUSIVEADDRUSE), 1);
    EXPECT_EQ(SocketOption(acceptor, SO_REUSEADDR), 0);
  }
}

}  // namespace
}  // namespace quorvan
