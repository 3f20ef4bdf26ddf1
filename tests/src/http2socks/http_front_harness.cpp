#include "http_front_harness.h"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include "config.h"
#include "front.h"

namespace quorvan::test {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

constexpr std::chrono::seconds kFrontTimeout{5};

}  // namespace

HttpFrontHarness::HttpFrontHarness(tcp::endpoint server, tcp::endpoint listen)
    : channel_(std::make_shared<QuitChannel>(io_.get_executor(), 1)),
      receiver_(channel_),
      sender_(std::make_shared<QuitEnd>(channel_)),
      result_(finished_.get_future().share()) {
  auto config = std::make_shared<Config>();
  config->source_type = SourceType::Http;
  config->listen_addr = listen;
  config->server_addr = server;

  // Both callbacks run on the front's thread, so the flag needs no lock.
  auto announced = std::make_shared<std::promise<tcp::endpoint>>();
  auto is_announced = std::make_shared<bool>(false);
  auto announce = [announced, is_announced](const tcp::endpoint& bound) {
    *is_announced = true;
    announced->set_value(bound);
  };
  asio::co_spawn(io_, RunHttpFront(FrontContext{config, receiver_, announce, pool_}),
                 [this, announced, is_announced](std::exception_ptr exception, error_code result) {
                   if (exception) result = make_error_code(boost::system::errc::io_error);
                   if (!*is_announced) {
                     announced->set_exception(std::make_exception_ptr(boost::system::system_error(result)));
                   }
                   finished_.set_value(result);
                 });
  thread_ = std::thread([this] { io_.run(); });

  auto bound = announced->get_future();
  if (bound.wait_for(kFrontTimeout) != std::future_status::ready) {
    Quit();
    throw boost::system::system_error(make_error_code(boost::system::errc::timed_out), "front not announced");
  }
  try {
    bound_ = bound.get();
  } catch (...) {
    thread_.join();
    throw;
  }
}

HttpFrontHarness::~HttpFrontHarness() {
  if (thread_.joinable()) Quit();
  // Ends the connection tasks the way a run's shutdown does.
  pool_.Shutdown();
}

error_code HttpFrontHarness::Quit() {
  if (thread_.joinable()) {
    sender_->Channel().try_send(error_code{});
    if (result_.wait_for(kFrontTimeout) != std::future_status::ready) io_.stop();
    thread_.join();
  }
  if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return make_error_code(boost::system::errc::timed_out);
  }
  return result_.get();
}

bool HttpFrontHarness::WaitForTasksToEnd(std::chrono::milliseconds timeout) {
  Quit();
  // The pool's threads leave once no task holds work on it any more.
  pool_.ReleaseWork();
  auto joined = std::async(std::launch::async, [this] { pool_.Join(); });
  const bool ended = joined.wait_for(timeout) == std::future_status::ready;
  pool_.Stop();
  joined.wait();
  pool_.Shutdown();
  return ended;
}

}  // namespace quorvan::test
