#include "base/timed_out.h"

#include "base/single_error_category.h"

namespace quorvan {

boost::system::error_code TimedOutError() {
  static const SingleErrorCategory category{"quorvan.timeout", "timed out", boost::system::errc::timed_out};
  return category.Error();
}

}  // namespace quorvan
