/*
 * Measures request rates by giving RunLoad a client body that takes from the budget before each
 * GET. The keep-alive body connects once, outside its loop, while the tunnel body opens a
 * connection inside it, so the cost of setup weighs on each request of the second figure.
 */
#include "request_rate.h"

#include "bench_limits.h"
#include "load_loop.h"

namespace zeq::bench {

double MeasureKeepAliveRequestRate(unsigned clients, const boost::asio::ip::tcp::endpoint& server, TargetForm form,
                                   const boost::asio::ip::tcp::endpoint& origin) {
  return RunLoad(clients, kRequestTime, kMaxRequests,
                 [&](LoadBudget& budget) {
                   auto socket = ClientSocket::Connect(server);
                   while (budget.Take()) {
                     SendGet(socket, origin, form);
                     ReadResponse(socket);
                   }
                 })
      .PerSecond();
}

double MeasureTunnelPerRequestRate(unsigned clients, const TunnelRoute& route,
                                   const boost::asio::ip::tcp::endpoint& origin) {
  return RunLoad(clients, kRequestTime, kMaxRequests,
                 [&](LoadBudget& budget) {
                   while (budget.Take()) {
                     auto socket = OpenTunnel(route, origin);
                     // Origin form, because the tunnel ends at the origin and no HTTP proxy reads
                     // the request inside it.
                     SendGet(socket, origin, TargetForm::Origin);
                     ReadResponse(socket);
                   }
                 })
      .PerSecond();
}

}  // namespace zeq::bench
