/*
 * Opens one echoed tunnel for each unit taken from the budget; the returned socket is dropped
 * within the same statement, before the next Take().
 */
#include "tunnel_rate.h"

#include "bench_limits.h"
#include "load_loop.h"

namespace zeq::bench {

double MeasureTunnelRate(const TunnelRoute& route, const boost::asio::ip::tcp::endpoint& destination) {
  return RunLoad(kTunnelClients, kTunnelTime, kMaxTunnels,
                 [&](LoadBudget& budget) {
                   while (budget.Take()) OpenEchoedTunnel(route, destination);
                 })
      .PerSecond();
}

}  // namespace zeq::bench
