// The writes and reads that try the socket at once must still deliver every
// byte in order when the socket takes only part of them, and must not block
// the thread on a socket left blocking.
#include "listen/socket_io_now.h"

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

struct ConnectedPair {
  explicit ConnectedPair(asio::io_context& context) : writer(context), reader(context) {
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    writer.connect(acceptor.local_endpoint());
    acceptor.accept(reader);
  }
  tcp::socket writer;
  tcp::socket reader;
};

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Three parts far larger than the socket's buffers: the first call takes only
// a part, cut somewhere inside one of them, and the rest must follow whole.
TEST(SocketIoNowTest, WritesEveryPartInOrderWhenTheSocketTakesOnlySome) {
  for (const bool non_blocking : {true, false}) {
    SCOPED_TRACE(non_blocking ? "non-blocking socket" : "blocking socket");
    asio::io_context context;
    ConnectedPair pair(context);
    pair.writer.set_option(asio::socket_base::send_buffer_size(4096));
    if (non_blocking) {
      ASSERT_FALSE(MakeNonBlocking(pair.writer));
    }
    const std::array parts = {Pattern(300'000, 1), Pattern(7, 2), Pattern(500'000, 3)};
    const std::array buffers = {asio::buffer(parts[0]), asio::buffer(parts[1]), asio::buffer(parts[2])};

    std::vector<std::uint8_t> expected;
    for (const auto& part : parts) expected.insert(expected.end(), part.begin(), part.end());
    std::vector<std::uint8_t> received(expected.size());

    auto written = asio::co_spawn(context, WriteAllNow(pair.writer, buffers), asio::use_future);
    // Posted behind the writer's start, the reader begins once the writer's
    // first attempt has filled the socket.
    asio::post(context, [&] { asio::async_read(pair.reader, asio::buffer(received), [](error_code, std::size_t) {}); });
    context.run();
    EXPECT_FALSE(written.get());
    EXPECT_EQ(received, expected);
  }
}

TEST(SocketIoNowTest, ReadsWhatArrivesLaterAndReportsTheEndOfStream) {
  asio::io_context context;
  ConnectedPair pair(context);
  ASSERT_FALSE(MakeNonBlocking(pair.reader));
  std::array<std::uint8_t, 16> room{};
  auto first = asio::co_spawn(context, ReadSomeNow(pair.reader, asio::buffer(room)), asio::use_future);
  // Posted behind the read's start, the bytes come once it has found none.
  asio::post(context, [&] {
    const std::array<std::uint8_t, 3> bytes = {7, 8, 9};
    asio::write(pair.writer, asio::buffer(bytes));
  });
  context.run();
  const auto [error, count] = first.get();
  EXPECT_FALSE(error);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(room[2], 9);

  pair.writer.shutdown(tcp::socket::shutdown_send);
  context.restart();
  auto end = asio::co_spawn(context, ReadSomeNow(pair.reader, asio::buffer(room)), asio::use_future);
  context.run();
  EXPECT_EQ(end.get().first, asio::error::eof);
}

}  // namespace
}  // namespace quorvan
