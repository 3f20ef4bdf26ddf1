// Each figure of the report: what is measured, on which path, and the row
// that it becomes. A measurement that fails becomes a row without a value,
// so that the other figures still run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "loopback_services.h"
#include "quorvan_front.h"
#include "report.h"
#include "throughput.h"
#include "tunnel_route.h"

namespace zeq::bench {

inline const std::string kNoProxy = "no-proxy";
inline const std::string kDirect = "direct";
inline const std::string kDirectTwice = "direct-twice";
inline const std::string kQuorvanSocks = "quorvan-socks5";
inline const std::string kQuorvanHttp = "quorvan-http";
// The mixed front, with a client of each protocol.
inline const std::string kQuorvanMixedSocks = "quorvan-mixed-socks5";
inline const std::string kQuorvanMixedHttp = "quorvan-mixed-http";

// The direct transfers of every turn, by Direction, over all fronts.
using DirectTransfers = std::array<std::vector<double>, 2>;

// connect_upload and connect_download (and their _ratio). AddTransfers
// measures `route` in turns with `direct` (and with `reference`, if given,
// which has no target); the direct rows are added once all fronts have had
// their turns.
void AddTransfers(Report& report, const TunnelRoute& direct, const TunnelRoute& route,
                  const std::optional<TunnelRoute>& reference, const LoopbackServices& services,
                  DirectTransfers& direct_transfers);
void AddDirectTransfers(Report& report, const DirectTransfers& direct_transfers);
void AddNoProxyTransfers(Report& report, const LoopbackServices& services);

// connect_upload_x<tunnels> and connect_download_x<tunnels>: each count of
// kConcurrentTunnels transfers at once on `route`, and on `direct` unless the
// report has that row already.
void AddConcurrentTransfers(Report& report, const TunnelRoute& direct, const TunnelRoute& route,
                            const LoopbackServices& services);

// tunnel_round_trip: the round trip of a small request through an open
// tunnel; added_latency: what `route` adds to the direct path's (measured
// once, like the direct rows of connect_upload_x<tunnels>).
void AddRoundTrip(Report& report, const TunnelRoute& direct, const TunnelRoute& route,
                  const LoopbackServices& services);

// http_requests_c<clients>, for each count of kRequestClients.
std::string RequestFigure(unsigned clients);
void AddProxiedRequests(Report& report, const std::string& path, const boost::asio::ip::tcp::endpoint& http_front,
                        const LoopbackServices& services);
void AddReferenceRequests(Report& report, const TunnelRoute& direct, const LoopbackServices& services);

// new_tunnels.
void AddTunnelRate(Report& report, const TunnelRoute& route, const LoopbackServices& services);

// thread_hop_round_trip: one hop between two threads, placed by the scheduler
// and on one CPU.
void AddThreadHops(Report& report);

// idle_tunnel_memory, idle_memory_linearity and, for the HTTP front,
// idle_keep_alive_memory, in a child process per front.
void AddIdleMemory(Report& report, FrontKind kind, const std::string& path);

// udp_datagrams and udp_loss.
void AddDatagrams(Report& report, const std::string& path, const boost::asio::ip::tcp::endpoint& socks_server,
                  const LoopbackServices& services);

// `name` on `path` over `name` on the direct path, when both have values,
// with the verdict on `target` if there is one.
void AddRatioToDirect(Report& report, const std::string& name, const std::string& path,
                      std::optional<double> target = std::nullopt);

}  // namespace zeq::bench
