#include "udp_upstream_socket_linux.h"

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace quorvan::test {

std::optional<unsigned short> FindUdpSocketConnectedTo(const boost::asio::ip::udp::endpoint& peer) {
  // Addresses are written as the hex of the in-memory (network order) word
  // read as a host integer, then ":" and the hex port.
  const auto bytes = peer.address().to_v4().to_bytes();
  const std::string wanted =
      fmt::format("{:02X}{:02X}{:02X}{:02X}:{:04X}", bytes[3], bytes[2], bytes[1], bytes[0], peer.port());
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote;
    fields >> slot >> local >> remote;
    if (remote == wanted)
      return static_cast<unsigned short>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return std::nullopt;
}

}  // namespace quorvan::test
