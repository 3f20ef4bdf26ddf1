#include "socks2socks/udp_relay_error.h"

#include <string>

namespace quorvan {
namespace {

class UdpRelayCategoryImpl final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "quorvan.udp"; }
  std::string message(int value) const override {
    switch (static_cast<UdpRelayError>(value)) {
      case UdpRelayError::incoming_address_not_set: return "incoming address not set";
      case UdpRelayError::invalid_address: return "InvalidAddress";
    }
    return "unknown UDP relay error";
  }
};

}  // namespace

const boost::system::error_category& UdpRelayCategory() {
  static const UdpRelayCategoryImpl category;
  return category;
}

boost::system::error_code make_error_code(UdpRelayError error) { return {static_cast<int>(error), UdpRelayCategory()}; }

}  // namespace quorvan
