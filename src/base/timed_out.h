// The error of every bound on a wait that several modules share: the upstream
// connect and negotiation, and the silence of a UDP association.
#pragma once

#include <boost/system/error_code.hpp>

namespace quorvan {

// Text "timed out"; compares equal to boost::system::errc::timed_out.
boost::system::error_code TimedOutError();

}  // namespace quorvan
