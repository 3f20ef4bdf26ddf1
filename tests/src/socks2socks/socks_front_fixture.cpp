/*
 * Empties the shared sink and restores Trace before each test, undoing what an earlier test left.
 */
#include "socks_front_fixture.h"

namespace quorvan::test {

void SocksFrontFixture::SetUp() {
  sink_.Clear();
  log::SetMaxLevel(log::LevelFilter::Trace);
}

std::vector<std::string> SocksFrontFixture::SocksRecords(log::Level level) const {
  return sink_.Messages(level, log::kSocksTarget);
}

}  // namespace quorvan::test
