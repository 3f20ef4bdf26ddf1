// Errors of the SOCKS5 codec. message() is the text that reaches the log.
#pragma once

#include <type_traits>

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

namespace quorvan::socks5 {

enum class Error {
  // The bytes so far are a prefix of a valid message: read more and retry.
  need_more = 1,
  bad_version,
  bad_reserved,
  unknown_command,
  unknown_address_type,
  empty_domain,
  domain_too_long,
  // The client offered no method this server accepts.
  no_acceptable_method,
  // The server chose a method we did not offer, or X'FF'.
  method_not_accepted,
  // Failed reply codes X'01'..X'08', then any code above X'08'.
  reply_general_failure,
  reply_not_allowed,
  reply_network_unreachable,
  reply_host_unreachable,
  reply_connection_refused,
  reply_ttl_expired,
  reply_command_not_supported,
  reply_address_type_not_supported,
  reply_unknown,
  fragment_not_supported,
  truncated_udp_header,
  udp_buffer_too_small,
  // A parser still wanted more bytes when the read buffer was full.
  message_too_long,
  // End of stream before a whole message arrived.
  unexpected_end,
};

const boost::system::error_category& Category();

boost::system::error_code make_error_code(Error error);

}  // namespace quorvan::socks5

namespace boost::system {
template <>
struct is_error_code_enum<quorvan::socks5::Error> : std::true_type {};
}  // namespace boost::system
