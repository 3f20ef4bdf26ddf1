// What the main entry hands to a front: the run's configuration and access
// rules, the quit signal, the listening announcement and the threads of the
// connection tasks.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "base/config.h"
#include "base/quit_signal.h"
#include "listen/connection_pool.h"

namespace quorvan {

namespace acl {
class Rules;
}

// Called once with the bound address, after bind and before the first accept.
using ListenAnnouncement = std::function<void(const boost::asio::ip::tcp::endpoint&)>;

struct FrontContext {
  std::shared_ptr<const Config> config;
  QuitReceiver& quit;
  ListenAnnouncement announce;
  // Every accepted socket, and the task that serves it, lives on one of these.
  ConnectionPool& connections;
  // Never null: a run without a rules file has an empty set, which allows
  // every target. Tasks share it, since they may outlive the front.
  std::shared_ptr<const acl::Rules> access_rules;
};

}  // namespace quorvan
