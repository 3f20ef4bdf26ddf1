#include <winsock2.h>

#include "listen/listener.h"

namespace quorvan {
namespace {

// SO_EXCLUSIVEADDRUSE in the form Asio's set_option takes.
class ExclusiveAddressUse {
 public:
  template <typename Protocol>
  int level(const Protocol&) const {
    return SOL_SOCKET;
  }
  template <typename Protocol>
  int name(const Protocol&) const {
    return SO_EXCLUSIVEADDRUSE;
  }
  template <typename Protocol>
  const int* data(const Protocol&) const {
    return &value_;
  }
  template <typename Protocol>
  std::size_t size(const Protocol&) const {
    return sizeof value_;
  }

 private:
  int value_ = 1;
};

}  // namespace

boost::system::error_code SetListenerAddressOption(boost::asio::ip::tcp::acceptor& acceptor, AddressReuse) {
  boost::system::error_code error;
  acceptor.set_option(ExclusiveAddressUse{}, error);
  return error;
}

}  // namespace quorvan
