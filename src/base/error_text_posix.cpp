/*
 * Passes the error's own message through unchanged, without a table.
 */
#include "base/error_text.h"

namespace quorvan {

std::string ErrorText(const boost::system::error_code& error) { return error.message(); }

}  // namespace quorvan
