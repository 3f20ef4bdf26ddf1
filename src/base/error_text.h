// The text of an error as records show it.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace quorvan {

// error.message(), except where the system has no text for a Winsock code
// (Windows installations and emulators may lack them): then a text of our
// own and the code's WSA name, as in "address already in use (WSAEADDRINUSE)".
std::string ErrorText(const boost::system::error_code& error);

}  // namespace quorvan
