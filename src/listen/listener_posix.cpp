#include "listen/listener.h"

namespace quorvan {

boost::system::error_code SetListenerAddressOption(boost::asio::ip::tcp::acceptor& acceptor, AddressReuse reuse) {
  boost::system::error_code error;
  if (reuse == AddressReuse::On) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
  return error;
}

}  // namespace quorvan
