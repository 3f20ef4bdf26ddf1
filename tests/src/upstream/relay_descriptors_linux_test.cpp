// The splicing relay when the process may open no more descriptors: no pipe
// can be made, and the tunnel goes on by copying, every byte intact.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "relay_fixture.h"

namespace quorvan::test {
namespace {

// Lowers the soft descriptor limit a little above what is open and opens
// descriptors until none is left; gives them back and restores the limit at
// the end of its scope.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit lowered = saved_;
    const auto open =
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(open) + 32);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
  }
  ~DescriptorsExhausted() {
    for (const int fd : held_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

using RelayDescriptorsTest = RelayFixture;

TEST_F(RelayDescriptorsTest, WithoutDescriptorsForAPipeTheRelayCopies) {
  auto relay = StartRelay(RelayMethod::kSplice, "PRE", "early");
  const Bytes sent = MixedPieces();
  {
    const DescriptorsExhausted exhausted;
    EXPECT_EQ(client_peer_.ReadExactly(5).value(), BytesOf("early"));
    ASSERT_FALSE(client_peer_.Write(BytesOf("hello")));
    EXPECT_EQ(upstream_peer_.ReadExactly(8).value(), BytesOf("PREhello"));
    ExpectCarried(sent, upstream_peer_, client_peer_);
  }
  // With descriptors back, pipes can be made again for the other direction.
  ExpectCarried(sent, client_peer_, upstream_peer_);
  ASSERT_TRUE(ReadyPromptly(relay));
  const RelayResult result = relay.get();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->client_to_upstream, 8 + sent.size());
  EXPECT_EQ(result->upstream_to_client, 5 + sent.size());
}

}  // namespace
}  // namespace quorvan::test
