// The main entry of a run: starts the front the configuration names and
// serves until the quit signal or the front's first error.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "base/config.h"
#include "base/quit_signal.h"
#include "listen/connection_pool.h"
#include "listen/front_context.h"

namespace quorvan {

// Owns the receiving end for the whole front and releases it on return, so a
// stop that comes later finds the channel closed.
boost::asio::awaitable<boost::system::error_code> MainEntry(Config config, QuitReceiver quit,
                                                            ListenAnnouncement announce, ConnectionPool& connections);

}  // namespace quorvan
