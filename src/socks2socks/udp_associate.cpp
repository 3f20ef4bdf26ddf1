#include "socks2socks/udp_associate.h"

#include <string_view>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/result.hpp>

#include "base/log.h"
#include "base/target_address.h"
#include "socks2socks/failure_reply.h"
#include "socks2socks/udp_relay.h"
#include "socks2socks/udp_upstream_association.h"

namespace quorvan {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// Port 0: a fresh port for every association.
boost::system::result<udp::endpoint> BindClientSocket(udp::socket& socket, const asio::ip::address& local_ip) {
  const udp::endpoint wanted(local_ip, 0);
  error_code error;
  socket.open(wanted.protocol(), error);
  if (!error) socket.bind(wanted, error);
  if (error) return error;
  // With port 0 the system picks the port, so it has to be read back from the socket.
  const udp::endpoint bound = socket.local_endpoint(error);
  if (error) return error;
  return bound;
}

// Ends with the reply or shutdown error if either fails, otherwise with the bind error, so the
// caller sees a failure in each case.
asio::awaitable<error_code> RefuseAfterBindFailure(SocksServerConnection& connection, error_code bind_error) {
  const auto failure = socks5::ReplyCode::GeneralFailure;
  if (error_code error = co_await connection.Reply(failure, socks5::UnspecifiedBoundAddress())) co_return error;
  if (error_code error = connection.ShutdownSend()) co_return error;
  co_return bind_error;
}

}  // namespace

asio::awaitable<error_code> HandleUdpAssociate(SocksServerConnection& connection, const UpstreamServer& server,
                                               const acl::Rules& access_rules, const Deadlines& deadlines) {
  error_code error;
  const tcp::endpoint local = connection.Socket().local_endpoint(error);
  if (error) co_return error;
  const tcp::endpoint peer = connection.Socket().remote_endpoint(error);
  if (error) co_return error;

  udp::socket client_socket{co_await asio::this_coro::executor};
  auto listen = BindClientSocket(client_socket, local.address());
  if (!listen) co_return co_await RefuseAfterBindFailure(connection, listen.error());

  constexpr std::string_view kRequest = "UDP ASSOCIATE";
  auto upstream = co_await OpenUpstreamForClient(
      connection, AssociateWithUpstream(UpstreamDeadlines::From(deadlines), server), kRequest, server.endpoint);
  if (!upstream) co_return error_code{};

  QUORVAN_LOG(Info, log::kSocksTarget, "[UDP] {} listen on", EndpointText(*listen));
  if (error_code reply_error =
          co_await connection.Reply(socks5::ReplyCode::Succeeded, tcp::endpoint(listen->address(), listen->port()))) {
    co_return reply_error;
  }

  UdpRelay relay(connection.Socket(), client_socket, upstream->relay_socket, peer.address(), *listen, access_rules,
                 deadlines.udp_relay_silence);
  error_code result = co_await relay.Run();
  if (error_code shutdown_error = connection.ShutdownSend()) result = shutdown_error;
  if (result) LogRequestFailure(result, kRequest, server.endpoint);
  co_return error_code{};
}

}  // namespace quorvan
