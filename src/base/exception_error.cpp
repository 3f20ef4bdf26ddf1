/*
 * Turns exceptions into error codes or log records by rethrowing them and letting the catch
 * clauses sort them by type.
 */
#include "base/exception_error.h"

#include <new>

#include <boost/system/system_error.hpp>

#include "base/log.h"
#include "base/single_error_category.h"

namespace quorvan {
namespace {

boost::system::error_code UnexpectedException() {
  // An error code points to its category, so the category must outlive every code returned.
  static const SingleErrorCategory category{"quorvan.exception", "unexpected exception"};
  return category.Error();
}

}  // namespace

boost::system::error_code ErrorFromException(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const boost::system::system_error& error) {
    return error.code();
  } catch (const std::bad_alloc&) {
    return make_error_code(boost::system::errc::not_enough_memory);
  } catch (...) {
    return UnexpectedException();
  }
}

void LogCaughtException(std::string_view target, std::string_view what) noexcept {
  // The outer try swallows what formatting or logging throws; leaving a noexcept function, it
  // would end the process.
  try {
    try {
      // Rethrows the exception being handled; with none, this would call std::terminate.
      throw;
    } catch (const std::exception& error) {
      QUORVAN_LOG(Error, target, "{} failed with error: {}", what, error.what());
    } catch (...) {
      QUORVAN_LOG(Error, target, "{} failed with error: {}", what, UnexpectedException().message());
    }
  } catch (...) {
  }
}

}  // namespace quorvan
