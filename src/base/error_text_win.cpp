/*
 * Returns the system's text for an error, or a text from a fixed table when the system has none
 * for a Winsock code. ErrorText narrows down in steps: another category, a message that is not the
 * placeholder and a code missing from the table each keep the original message. The table is
 * constant, so calls share no changing state.
 */
#include <winsock2.h>

#include <string_view>

#include "base/error_text.h"

namespace quorvan {
namespace {

struct WinsockError {
  int code;
  const char* name;
  const char* text;
};

// Searched from the front by code, so the order of the rows is free as long as no code appears
// twice.
constexpr WinsockError kWinsockErrors[] = {
    {WSAEINTR, "WSAEINTR", "interrupted function call"},
    {WSAEBADF, "WSAEBADF", "bad file descriptor"},
    {WSAEACCES, "WSAEACCES", "permission denied"},
    {WSAEFAULT, "WSAEFAULT", "bad address"},
    {WSAEINVAL, "WSAEINVAL", "invalid argument"},
    {WSAEMFILE, "WSAEMFILE", "too many open sockets"},
    {WSAEWOULDBLOCK, "WSAEWOULDBLOCK", "resource temporarily unavailable"},
    {WSAEINPROGRESS, "WSAEINPROGRESS", "operation now in progress"},
    {WSAEALREADY, "WSAEALREADY", "operation already in progress"},
    {WSAENOTSOCK, "WSAENOTSOCK", "not a socket"},
    {WSAEMSGSIZE, "WSAEMSGSIZE", "message too long"},
    {WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT", "address family not supported"},
    {WSAEADDRINUSE, "WSAEADDRINUSE", "address already in use"},
    {WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL", "cannot assign requested address"},
    {WSAENETDOWN, "WSAENETDOWN", "network is down"},
    {WSAENETUNREACH, "WSAENETUNREACH", "network is unreachable"},
    {WSAENETRESET, "WSAENETRESET", "network dropped connection on reset"},
    {WSAECONNABORTED, "WSAECONNABORTED", "software caused connection abort"},
    {WSAECONNRESET, "WSAECONNRESET", "connection reset by peer"},
    {WSAENOBUFS, "WSAENOBUFS", "no buffer space available"},
    {WSAEISCONN, "WSAEISCONN", "socket is already connected"},
    {WSAENOTCONN, "WSAENOTCONN", "socket is not connected"},
    {WSAESHUTDOWN, "WSAESHUTDOWN", "cannot send after socket shutdown"},
    {WSAETIMEDOUT, "WSAETIMEDOUT", "connection timed out"},
    {WSAECONNREFUSED, "WSAECONNREFUSED", "connection refused"},
    {WSAEHOSTDOWN, "WSAEHOSTDOWN", "host is down"},
    {WSAEHOSTUNREACH, "WSAEHOSTUNREACH", "no route to host"},
    {WSAHOST_NOT_FOUND, "WSAHOST_NOT_FOUND", "host not found"},
    {WSATRY_AGAIN, "WSATRY_AGAIN", "nonauthoritative host not found"},
};

}  // namespace

std::string ErrorText(const boost::system::error_code& error) {
  std::string message = error.message();
  // The same number can mean something else in another category, so only system codes may reach
  // the table.
  if (error.category() != boost::system::system_category()) return message;
  // The placeholder is recognised by its opening words. With it, WSAETIMEDOUT becomes "connection
  // timed out (WSAETIMEDOUT)"; a real system text returns here as it is.
  if (!std::string_view(message).starts_with("Unknown error")) return message;
  for (const WinsockError& known : kWinsockErrors) {
    if (known.code == error.value()) return std::string(known.text) + " (" + known.name + ")";
  }
  return message;
}

}  // namespace quorvan
