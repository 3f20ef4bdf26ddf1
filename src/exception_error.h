// Exceptions caught in a coroutine leave it as error values.
#pragma once

#include <exception>

#include <boost/system/error_code.hpp>

namespace quorvan {

// A system error keeps its code, running out of memory is not_enough_memory,
// anything else is "unexpected exception". The pointer must not be null.
boost::system::error_code ErrorFromException(const std::exception_ptr& exception);

}  // namespace quorvan
