// Drives a relay from both ends: the test plays the far end of the client
// connection and the upstream server; the relay runs between them on its own
// thread.
#pragma once

#include <future>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "scripted_upstream.h"
#include "spawn.h"
#include "upstream/relay.h"

namespace quorvan::test {

using RelayResult = boost::system::result<RelayCounts>;

class RelayFixture : public ::testing::Test {
 protected:
  std::future<RelayResult> StartRelay(RelayMethod method, std::string_view client_prefix = {},
                                      std::string_view upstream_prefix = {});

  // Writes `bytes` into `source` in bulk pieces and single bytes, with pauses
  // between them, then shuts its sending side; expects `sink` to read exactly
  // those bytes up to end of stream.
  void ExpectCarried(std::span<const std::uint8_t> bytes, ScriptedUpstream& source, ScriptedUpstream& sink);

  ScriptedUpstream client_peer_;
  ScriptedUpstream upstream_peer_;
  LoopThread loop_;
};

// Bulk pieces that fill the relay's reads (which then grow) and single bytes
// that leave them short.
Bytes MixedPieces();

}  // namespace quorvan::test
