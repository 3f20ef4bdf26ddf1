// Platforms without splice relay by copying.
#include "upstream/relay.h"
#include "upstream/relay_splice.h"

namespace quorvan {

RelayMethod DefaultRelayMethod() { return RelayMethod::kCopy; }

SpliceDirection::SpliceDirection(boost::asio::ip::tcp::socket& source, boost::asio::ip::tcp::socket& sink)
    : source_(source), sink_(sink) {}

SpliceDirection::~SpliceDirection() = default;

// Touches neither socket and leaves the outcome as it was: the first burst already tells its
// caller to copy from now on.
boost::asio::awaitable<BurstEnd> SpliceDirection::Burst(DirectionOutcome&) { co_return BurstEnd::kCopyFromNowOn; }

}  // namespace quorvan
