// idle_tunnel_memory: resident memory per idle tunnel. A fresh process (this
// program with kIdleMemoryChildOption) starts the destinations, the direct
// SOCKS5 server and one quorvan front, warms every route up, then opens
// kIdleTunnels direct tunnels and, keeping them, kIdleTunnels tunnels
// through quorvan (in two halves), each having carried one byte each way.
// The growth of VmRSS over the first batch is what the client side, the
// direct server and the destination cost per tunnel; quorvan's share is the
// growth over the second batch less the first, per tunnel, and
// idle_memory_linearity is its second half over its first. The HTTP child
// then opens kIdleKeepAlive keep-alive connections, each idle after one
// plain-forwarded GET, and their growth per connection is quorvan's too:
// idle_keep_alive_memory.
#pragma once

#include <optional>
#include <string_view>

#include "quorvan_front.h"

namespace zeq::bench {

inline constexpr std::string_view kIdleMemoryChildOption = "--idle-memory-child";

struct IdleMemory {
  double direct_path_bytes = 0;  // per tunnel, without quorvan
  double quorvan_bytes = 0;      // per tunnel, quorvan's share only
  // quorvan's share over the first and the second half of its batch.
  double first_half_bytes = 0;
  double second_half_bytes = 0;
  // per idle keep-alive connection; HTTP front only
  std::optional<double> keep_alive_bytes;
};

// In the parent: runs the child for `kind` and reads its figures.
IdleMemory MeasureIdleMemory(FrontKind kind);

// In the child: `front` is "socks5" or "http". Prints its figures on
// standard output and returns the exit status.
int RunIdleMemoryChild(std::string_view front);

}  // namespace zeq::bench
