// The address option of a front's listener on POSIX: SO_REUSEADDR when the
// front asks for it.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "listen/listener.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TEST(ListenerOptionsTest, AddressReuseIsSetAsTheFrontAsks) {
  for (const AddressReuse reuse : {AddressReuse::Off, AddressReuse::On}) {
    SCOPED_TRACE(static_cast<int>(reuse));
    asio::io_context io;
    tcp::acceptor acceptor(io);
    ASSERT_FALSE(OpenListener(acceptor, tcp::endpoint(asio::ip::address_v4::loopback(), 0), reuse));
    int value = -1;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEADDR, &value, &size), 0);
    EXPECT_EQ(value != 0, reuse == AddressReuse::On);
  }
}

}  // namespace
}  // namespace quorvan
