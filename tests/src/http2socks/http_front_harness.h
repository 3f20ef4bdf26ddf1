// Runs RunHttpFront as the main entry would: the front on an io_context of its
// own thread, the connection tasks on a connection pool, and a QuitSender that
// ends it.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "connection_pool.h"
#include "quit_signal.h"

namespace quorvan::test {

class HttpFrontHarness {
 public:
  // Returns once the front has announced its address; throws
  // boost::system::system_error when the front ends before that.
  explicit HttpFrontHarness(boost::asio::ip::tcp::endpoint server,
                            boost::asio::ip::tcp::endpoint listen = {boost::asio::ip::address_v4::loopback(), 0});
  ~HttpFrontHarness();

  HttpFrontHarness(const HttpFrontHarness&) = delete;
  HttpFrontHarness& operator=(const HttpFrontHarness&) = delete;

  const boost::asio::ip::tcp::endpoint& Endpoint() const { return bound_; }

  // Sends the quit message and returns the front's result.
  boost::system::error_code Quit();

  // Quits, then waits for every connection and tunnel task to end by itself,
  // so that their records are complete. False when some task is still running
  // after the time-out; the pool is stopped either way.
  bool WaitForTasksToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  ConnectionPool pool_{2};
  boost::asio::io_context io_;
  std::shared_ptr<QuitChannel> channel_;
  QuitReceiver receiver_;
  QuitSender sender_;
  std::promise<boost::system::error_code> finished_;
  std::shared_future<boost::system::error_code> result_;
  boost::asio::ip::tcp::endpoint bound_;
  std::thread thread_;
};

}  // namespace quorvan::test
