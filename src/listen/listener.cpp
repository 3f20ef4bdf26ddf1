#include "listen/listener.h"

namespace quorvan {

namespace {

constexpr int kListenBacklog = 1024;

}  // namespace

boost::system::error_code OpenListener(boost::asio::ip::tcp::acceptor& acceptor,
                                       const boost::asio::ip::tcp::endpoint& listen_addr, AddressReuse reuse) {
  boost::system::error_code error;
  acceptor.open(listen_addr.protocol(), error);
  if (!error) error = SetListenerAddressOption(acceptor, reuse);
  if (!error) acceptor.bind(listen_addr, error);
  if (!error) acceptor.listen(kListenBacklog, error);
  return error;
}

}  // namespace quorvan
