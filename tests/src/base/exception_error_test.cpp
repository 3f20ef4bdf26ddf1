/*
 * Passes stored exceptions to ErrorFromException and compares the message of the error code it
 * returns.
 */
#include "base/exception_error.h"

#include <array>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace quorvan::test {
namespace {

TEST(ErrorFromExceptionTest, KeepsSystemErrorsAndNamesEverythingElse) {
  struct Case {
    std::exception_ptr exception;
    std::string text;
  };
  // Expected system messages come from the error codes themselves, so platform wording doesn't
  // matter. The runtime_error's own text must not get through, and the int shows that types
  // outside std::exception are handled too.
  const auto cases = std::to_array<Case>({
      {std::make_exception_ptr(boost::system::system_error(boost::asio::error::connection_reset)),
       make_error_code(boost::asio::error::connection_reset).message()},
      {std::make_exception_ptr(std::bad_alloc()), make_error_code(boost::system::errc::not_enough_memory).message()},
      {std::make_exception_ptr(std::runtime_error("internal detail")), "unexpected exception"},
      {std::make_exception_ptr(42), "unexpected exception"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ErrorFromException(cases[i].exception).message(), cases[i].text);
  }
}

}  // namespace
}  // namespace quorvan::test
