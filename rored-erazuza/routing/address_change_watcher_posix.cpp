// Address and route changes come from two netlink sockets, one subscribed to
// the IPv4 address group and one to the IPv4 route group; the exit signal is
// an eventfd.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/unique_fd_posix.h"
#include "routing/address_change_watcher.h"

namespace trelvis {
namespace {

// 0 or the errno of opening the socket for the group.
int OpenGroupSocket(std::uint32_t group, UniqueFd& socket) {
  UniqueFd opened(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!opened.Valid()) return errno;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = group;
  if (bind(opened.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return errno;
  }
  socket = std::move(opened);
  return 0;
}

// The messages only say that something changed; the caller reads the table
// itself. An overrun (ENOBUFS) says the same.
void Drain(const UniqueFd& socket) {
  std::array<char, 8192> buffer{};
  for (;;) {
    if (recv(socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) continue;
    if (errno != ENOBUFS && errno != EINTR) return;
  }
}

class NetlinkChangeWatcher final : public AddressChangeWatcher {
 public:
  NetlinkChangeWatcher()
      : exitSignal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), exitSignalError_(errno) {}

  std::int32_t WatchAddresses() override {
    if (!exitSignal_.Valid()) return exitSignalError_;
    // The socket queues every change until it is read, so it stays subscribed.
    if (addressSocket_.Valid()) return 0;
    return OpenGroupSocket(RTMGRP_IPV4_IFADDR, addressSocket_);
  }

  std::int32_t WatchRoutes() override {
    if (!exitSignal_.Valid()) return exitSignalError_;
    return OpenGroupSocket(RTMGRP_IPV4_ROUTE, routeSocket_);
  }

  Outcome Wait(std::chrono::milliseconds bound, std::int32_t& error) override {
    // poll skips the sockets that are not open (-1).
    std::array<pollfd, 3> waitables{{{.fd = exitSignal_.Get(), .events = POLLIN, .revents = 0},
                                     {.fd = routeSocket_.Get(), .events = POLLIN, .revents = 0},
                                     {.fd = addressSocket_.Get(), .events = POLLIN, .revents = 0}}};
    const int ready = poll(waitables.data(), waitables.size(), static_cast<int>(bound.count()));
    if (ready < 0) {
      error = errno;
      return Outcome::kFailed;
    }
    if (ready == 0) return Outcome::kQuiet;
    if (waitables[0].revents != 0) {
      ConsumeExitSignal();
      return Outcome::kExit;
    }
    if (waitables[1].revents != 0) {
      Drain(routeSocket_);
      return Outcome::kRouteChanged;
    }
    Drain(addressSocket_);
    return Outcome::kAddressChanged;
  }

  // The write adds to the eventfd's counter, which stays readable until it is read, so a signal
  // raised early is kept. Several signals before one read count as a single one.
  void SignalExit() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(exitSignal_.Get(), &one, sizeof one);
  }

 private:
  // Reading resets the signal, as an auto-reset event would.
  void ConsumeExitSignal() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = read(exitSignal_.Get(), &count, sizeof count);
  }

  UniqueFd exitSignal_;
  int exitSignalError_;
  UniqueFd addressSocket_;
  UniqueFd routeSocket_;
};

}  // namespace

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher() {
  return std::make_unique<NetlinkChangeWatcher>();
}

}  // namespace trelvis
