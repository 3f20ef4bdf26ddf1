// The base fixture of the SOCKS5 front tests: every record at Trace level,
// read back by level, and the front's upstream played by a ScriptedUpstream.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "recording_sink.h"
#include "scripted_upstream.h"

namespace quorvan::test {

class SocksFrontFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // The front's records with this level, in order.
  std::vector<std::string> SocksRecords(log::Level level) const;

  RecordingSink& sink_ = RecordingSink::Installed();
  ScriptedUpstream upstream_;
};

}  // namespace quorvan::test
