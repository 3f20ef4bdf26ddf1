// Exceptions caught in a coroutine leave it as error values.
#pragma once

#include <exception>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace quorvan {

// A system error keeps its code, running out of memory is not_enough_memory,
// anything else is "unexpected exception". The pointer must not be null.
boost::system::error_code ErrorFromException(const std::exception_ptr& exception);

// From a catch block: the Error record "{what} failed with error: {text}",
// where text is the exception's own or "unexpected exception". Never throws,
// so it can be the last resort of code that must not let anything escape.
void LogCaughtException(std::string_view target, std::string_view what) noexcept;

}  // namespace quorvan
