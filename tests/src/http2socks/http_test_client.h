// A raw TCP client of the HTTP front for tests that speaks in text.
#pragma once

#include <string>

#include <boost/system/result.hpp>

#include "loopback_client.h"

namespace quorvan::test {

class HttpTestClient : public LoopbackClient {
 public:
  using LoopbackClient::LoopbackClient;

  // A response head, then as many body bytes as its Content-Length names.
  boost::system::result<std::string> ReadResponse();
};

}  // namespace quorvan::test
