// Helpers for the codec tables: byte vectors and the split-at-every-offset check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <boost/system/result.hpp>

#include "bytes.h"

namespace quorvan::socks5::codec_test {

using test::Bytes;
using test::Concat;
using Parser = std::function<boost::system::result<std::size_t>(std::span<const std::uint8_t>)>;

// ATYP 3 with a name of `length` letters and the given port.
Bytes DomainAddressBytes(std::size_t length, std::uint16_t port);

// "case N: name", for SCOPED_TRACE in table loops.
std::string CaseLabel(std::size_t index, const char* name);

// "consumed N" or "error: <message>", so that a failed table row reads plainly.
std::string Describe(const boost::system::result<std::size_t>& result);

// Every proper prefix of a valid message must ask for more bytes.
void ExpectNeedMoreForEveryPrefix(const Bytes& message, const Parser& parse);

}  // namespace quorvan::socks5::codec_test
