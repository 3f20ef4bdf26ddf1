// Address changes come from a netlink socket subscribed to the IPv4 address
// group; the exit signal is an eventfd.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd_posix.h"
#include "routing/address_change_watcher.h"

namespace trelvis {
namespace {

constexpr int kPauseBeforeWatchingMs = 2000;

class NetlinkAddressWatcher final : public AddressChangeWatcher {
 public:
  // The error member is declared after the descriptor, so it is initialized second and picks up
  // the errno that eventfd left. Swapping the two declarations would break that.
  NetlinkAddressWatcher()
      : exitSignal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), exitSignalError_(errno) {}

  bool Pause() override {
    pollfd exitWait{.fd = exitSignal_.Get(), .events = POLLIN, .revents = 0};
    // A timeout and a failed poll both count as the pause being over; only a raised signal gives
    // false.
    if (poll(&exitWait, 1, kPauseBeforeWatchingMs) <= 0 || (exitWait.revents & POLLIN) == 0)
      return true;
    ConsumeExitSignal();
    return false;
  }

  std::int32_t Arm() override {
    // The constructor returns no code, so a failed eventfd is reported here, at the first request.
    if (!exitSignal_.Valid()) return exitSignalError_;
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!socket.Valid()) return errno;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_IFADDR;
    if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return errno;
    }
    // The socket is stored only once it is bound. From the bind on, the kernel queues address
    // changes in it, so one that happens between Arm and Wait is still seen.
    socket_ = std::move(socket);
    return 0;
  }

  Outcome Wait(std::int32_t& error) override {
    pollfd waitables[2] = {{.fd = exitSignal_.Get(), .events = POLLIN, .revents = 0},
                           {.fd = socket_.Get(), .events = POLLIN, .revents = 0}};
    Outcome outcome = Outcome::kFailed;
    if (poll(waitables, 2, -1) < 0) {
      // Saved at once, before closing the socket below can change errno.
      error = errno;
    } else if ((waitables[0].revents & POLLIN) != 0) {
      ConsumeExitSignal();
      outcome = Outcome::kExit;
    } else {
      // The exit signal is tested first, so it wins when both are ready. The message itself is not
      // read, since only the fact of a change is reported.
      outcome = Outcome::kChanged;
    }
    // Closing the socket ends the request and drops what it queued, so each Wait needs its own
    // Arm.
    socket_.Reset();
    return outcome;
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
  UniqueFd socket_;
};

}  // namespace

std::unique_ptr<AddressChangeWatcher> CreateSystemAddressChangeWatcher() {
  return std::make_unique<NetlinkAddressWatcher>();
}

}  // namespace trelvis
