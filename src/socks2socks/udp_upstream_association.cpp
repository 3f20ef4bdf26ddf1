#include "socks2socks/udp_upstream_association.h"

#include <string>

#include <boost/asio/this_coro.hpp>

#include "base/as_tuple.h"
#include "socks2socks/udp_relay_error.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using boost::system::result;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

asio::ip::address UnspecifiedAddress(const udp& family) {
  if (family == udp::v6()) return asio::ip::address_v6::any();
  return asio::ip::address_v4::any();
}

// A domain BND goes through the system resolver; its first address is taken.
// An unspecified BND address is the server's way of naming its own address.
asio::awaitable<result<udp::endpoint>> ResolveRelay(const TargetAddress& bound, const asio::ip::address& server) {
  if (!bound.IsDomain()) {
    const auto& relay = bound.Endpoint();
    co_return udp::endpoint(relay.address().is_unspecified() ? server : relay.address(), relay.port());
  }
  udp::resolver resolver{co_await asio::this_coro::executor};
  auto [error, results] =
      co_await resolver.async_resolve(bound.Domain().host, std::to_string(bound.Domain().port), kAsTuple);
  if (error) co_return error;
  if (results.empty()) co_return UdpRelayError::InvalidAddress;
  co_return results.begin()->endpoint();
}

}  // namespace

asio::awaitable<result<UpstreamAssociation>> AssociateWithUpstream(UpstreamDeadlines deadlines, UpstreamServer server) {
  const asio::ip::address server_address = server.endpoint.address();
  // The unspecified IPv4 address and port 0: datagrams may come from any
  // address and port of ours, and every server understands this form.
  auto opened = co_await OpenUpstream(deadlines, std::move(server), socks5::Command::UdpAssociate,
                                      tcp::endpoint(asio::ip::address_v4::any(), 0));
  if (!opened) co_return opened.error();
  auto relay = co_await ResolveRelay(opened->reply.bound, server_address);
  if (!relay) co_return relay.error();

  // No co_await inside the initializer: GCC 12 destroys its temporaries twice.
  auto executor = co_await asio::this_coro::executor;
  UpstreamAssociation association{std::move(opened->stream), udp::socket{executor}};
  error_code error;
  association.relay_socket.open(relay->protocol(), error);
  if (!error) association.relay_socket.bind(udp::endpoint(UnspecifiedAddress(relay->protocol()), 0), error);
  if (error) co_return error;
  auto [relay_connect_error] = co_await association.relay_socket.async_connect(*relay, kAsTuple);
  if (relay_connect_error) co_return relay_connect_error;
  co_return association;
}

}  // namespace quorvan
