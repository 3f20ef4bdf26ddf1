#include "mixed/mixed_front.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>

#include "base/error_text.h"
#include "base/exception_error.h"
#include "base/log.h"
#include "base/target_address.h"
#include "http2socks/http2socks.h"
#include "listen/accept_loop.h"
#include "mixed/first_bytes.h"
#include "socks5/message_buffer.h"
#include "socks5/protocol.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::uint8_t kSocks4Version = 0x04;

// The SOCKS5 front takes the bytes into its handshake buffer, so one read
// never brings more than that holds; an HTTP head longer than this is read
// on by the HTTP front.
constexpr std::size_t kFirstReadLimit = socks5::MessageBuffer::kCapacity;

bool ForSocksFront(std::uint8_t first_byte) { return first_byte == socks5::kVersion || first_byte == kSocks4Version; }

}  // namespace

asio::awaitable<void> MixedClientTask(tcp::socket client, tcp::endpoint peer, MixedFrontSettings settings,
                                      ConnectionPool::Placement placement) {
  const Deadlines& deadlines = settings.http->config->deadlines;
  boost::system::result<std::vector<std::uint8_t>> first{boost::system::in_place_error, error_code{}};
  try {
    first = co_await ReadFirstBytes(client, kFirstReadLimit,
                                    std::min(deadlines.http_request_head, deadlines.socks_request));
  } catch (...) {
    first = ErrorFromException(std::current_exception());
  }
  if (!first) {
    if (first.error() != asio::error::eof) {
      QUORVAN_LOG(Error, log::kMixedTarget, "mixed service on incoming {} error: {}", EndpointText(peer),
                  ErrorText(first.error()));
    }
    co_return;
  }
  if (ForSocksFront(first->front())) {
    co_await SocksClientTask(std::move(client), std::move(settings.socks), std::move(*first));
  } else {
    co_await HttpConnectionTask(std::move(client), peer, std::move(settings.http), std::move(placement),
                                std::move(*first));
  }
}

asio::awaitable<error_code> RunMixedFront(FrontContext context) {
  const MixedFrontSettings settings{HttpFrontSettingsOf(context), SocksFrontSettingsOf(context)};
  co_return co_await ListenAndAcceptUntilQuit(
      context, AddressReuse::On, log::kMixedTarget,
      [&settings](tcp::socket client, const tcp::endpoint& peer, ConnectionPool::Placement placement) {
        auto connection_executor = client.get_executor();
        asio::co_spawn(connection_executor, MixedClientTask(std::move(client), peer, settings, std::move(placement)),
                       asio::detached);
      });
}

}  // namespace quorvan
