// Errors of a UDP association that are ours rather than the system's or the
// codec's. message() is the text that reaches the log.
#pragma once

#include <type_traits>

#include <boost/system/error_code.hpp>

namespace quorvan {

enum class UdpRelayError {
  // The upstream relay sent a datagram before the client did.
  IncomingAddressNotSet = 1,
  // The upstream's BND address resolved to nothing.
  InvalidAddress,
};

boost::system::error_code make_error_code(UdpRelayError error);

}  // namespace quorvan

template <>
struct boost::system::is_error_code_enum<quorvan::UdpRelayError> : std::true_type {};
