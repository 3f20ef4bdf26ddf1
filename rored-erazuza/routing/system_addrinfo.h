// Where each target declares getaddrinfo and its addrinfo record; the calls
// and the record are the same on both.
#pragma once

#if defined(_WIN32)
// winsock2.h first: windows.h, which ws2tcpip.h includes, must not bring in
// the older winsock.h.
#include <winsock2.h>

#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
