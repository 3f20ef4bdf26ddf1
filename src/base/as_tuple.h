// The completion token of awaited operations whose errors are values, not
// exceptions: `auto [error, count] = co_await operation(kAsTuple);`.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvan {

inline constexpr auto kAsTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace quorvan
