// Address changes come from a netlink socket subscribed to the IPv4 address
// group; the exit signal is an eventfd.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "routing/address_change_watcher.h"

namespace trelvis {
namespace {

constexpr auto kPauseBeforeWatching = std::chrono::milliseconds(2000);

class NetlinkAddressWatcher final : public AddressChangeWatcher {
 public:
  NetlinkAddressWatcher()
      : exitSignal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), exitSignalError_(errno) {}
  ~NetlinkAddressWatcher() override {
    CloseSocket();
    if (exitSignal_ >= 0) close(exitSignal_);
  }
  NetlinkAddressWatcher(const NetlinkAddressWatcher&) = delete;
  NetlinkAddressWatcher& operator=(const NetlinkAddressWatcher&) = delete;

  void Pause() override { std::this_thread::sleep_for(kPauseBeforeWatching); }

  std::int32_t Arm() override {
    if (exitSignal_ < 0) return exitSignalError_;
    socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ < 0) return errno;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_IFADDR;
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      CloseSocket();
      return error;
    }
    return 0;
  }

  Outcome Wait(std::int32_t& error) override {
    pollfd waitables[2] = {{.fd = exitSignal_, .events = POLLIN, .revents = 0},
                           {.fd = socket_, .events = POLLIN, .revents = 0}};
    Outcome outcome = Outcome::kFailed;
    if (poll(waitables, 2, -1) < 0) {
      error = errno;
    } else if ((waitables[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      // Reading resets the signal, as an auto-reset event would.
      [[maybe_unused]] const auto n = read(exitSignal_, &count, sizeof count);
      outcome = Outcome::kExit;
    } else {
      outcome = Outcome::kChanged;
    }
    CloseSocket();
    return outcome;
  }

  void SignalExit() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(exitSignal_, &one, sizeof one);
  }

 private:
  void CloseSocket() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }

  int exitSignal_;
  int exitSignalError_;
  int socket_ = -1;
};

}  // namespace

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher() {
  return std::make_unique<NetlinkAddressWatcher>();
}

}  // namespace trelvis
