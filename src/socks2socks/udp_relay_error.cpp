/*
 * Gives UdpRelayError values their message text and wraps them as Boost error codes.
 */
#include "socks2socks/udp_relay_error.h"

#include "base/enum_error_category.h"

namespace quorvan {
namespace {

const char* Describe(UdpRelayError error) {
  switch (error) {
    case UdpRelayError::IncomingAddressNotSet: return "incoming address not set";
    case UdpRelayError::InvalidAddress: return "InvalidAddress";
  }
  return nullptr;
}

}  // namespace

boost::system::error_code make_error_code(UdpRelayError error) {
  // An error code keeps only a pointer to its category, so the category must outlive this call.
  static const EnumErrorCategory<UdpRelayError> category("quorvan.udp", Describe, "unknown UDP relay error");
  return category.Make(error);
}

}  // namespace quorvan
