// The RFC 1928 codec and the RFC 1929 client side: every parser on arbitrary bytes, and encode/parse round
// trips of values built from the input. The first byte picks the case.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "fuzz_input.h"
#include "record_text.h"
#include "socks5/client_messages.h"
#include "socks5/server_messages.h"
#include "socks5/udp_header.h"
#include "socks5/username_password_client.h"
#include "socks5/username_password_server.h"
#include "socks5/wire_format.h"

namespace {

using namespace quorvan;
using namespace quorvan::socks5;
using fuzz::FuzzInput;
using fuzz::Require;
using fuzz::RequireRecordText;
using Bytes = std::span<const std::uint8_t>;
using Result = boost::system::result<std::size_t>;

// The longest message: an RFC 1929 request with both fields full, longer
// than a request with the longest domain name (VER CMD RSV, the address).
constexpr std::size_t kLongestMessage = std::max(kHeadSize + kMaxAddressSize, kMaxUsernamePasswordRequestSize);

// What every stream parser promises: it consumes no more than it was given,
// and every proper prefix of a message it accepts asks for more.
template <typename Parse>
void CheckStreamParser(Bytes bytes, Parse parse) {
  // The outputs live in the caller and are captured by the parse callable, so each call of parse,
  // the prefix runs below included, writes to the same object.
  Result parsed = parse(bytes);
  if (!parsed) {
    // An input of kLongestMessage bytes already holds the whole of any message, so NeedMore at
    // that length would leave a reader waiting for bytes that cannot help. Any other error is
    // accepted at every length.
    Require(parsed.error() != Error::NeedMore || bytes.size() < kLongestMessage,
            "need_more for an input longer than any message");
    return;
  }
  Require(*parsed > 0 && *parsed <= bytes.size(), "consumed count within the input");
  // The loop starts at 0, so the empty input must ask for more too. A message of 10 bytes is
  // parsed ten more times, with 0 to 9 of its bytes.
  for (std::size_t prefix = 0; prefix < *parsed; ++prefix) {
    Result partial = parse(bytes.first(prefix));
    Require(!partial && partial.error() == Error::NeedMore, "a prefix of a message asks for more");
  }
}

// Runs each parser over the same bytes, whichever message they resemble. A refusal is a fine
// result here; the checks are on what an accepting parser consumed and stored.
void ParseEveryMessage(Bytes bytes) {
  Greeting greeting;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseGreeting(b, greeting); });
  Request request;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseRequest(b, request); });
  std::uint8_t method = 0;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseMethodSelection(b, method); });
  Reply reply;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseReply(b, reply); });
  std::uint8_t status = 0;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseUsernamePasswordStatus(b, status); });
  TargetAddress address;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseAddress(b, address); });
  UsernamePasswordRequest credentials;
  CheckStreamParser(bytes, [&](Bytes b) { return ParseUsernamePasswordRequest(b, credentials); });
  // Parsed anew because the last runs inside CheckStreamParser were on prefixes, and what those
  // left in credentials need not be the accepted value.
  if (ParseUsernamePasswordRequest(bytes, credentials)) {
    Require(credentials.username.size() <= 255 && credentials.password.size() <= 255, "fields within 255 bytes");
  }
  UdpHeader header;
  // A datagram arrives whole, so there is no stream to ask for more and CheckStreamParser does not
  // apply. The header may be shorter than the input, since the payload follows it.
  Result header_size = ParseUdpHeader(bytes, header);
  if (header_size) Require(*header_size <= bytes.size(), "UDP header within the datagram");
  // The records of a request and of a datagram name their destinations.
  if (ParseRequest(bytes, request)) RequireRecordText(request.destination.ToString());
  if (header_size) RequireRecordText(header.destination.ToString());
}

// Re-encoding what a parser accepted gives bytes that parse to the same value.
void ReencodeParsed(Bytes bytes) {
  Request request;
  if (ParseRequest(bytes, request)) {
    auto encoded = EncodeRequest(request.command, request.destination);
    Require(encoded.has_value(), "a parsed request encodes");
    Request again;
    // Comparing the result with the encoded size checks two things at once: a result that holds an
    // error is unequal to any size, and a smaller count would mean bytes left unread.
    Require(ParseRequest(encoded->Span(), again) == encoded->size(), "an encoded request parses whole");
    Require(again.command == request.command && again.destination == request.destination,
            "request round trip keeps the value");
  }
  UdpHeader header;
  if (ParseUdpHeader(bytes, header)) {
    // The buffer has room for the largest header, so a refusal cannot be put down to lack of
    // space.
    std::array<std::uint8_t, kMaxUdpHeaderSize> out{};
    auto size = EncodeUdpHeader(header.destination, out);
    Require(size.has_value(), "a parsed UDP header encodes");
    UdpHeader again;
    Require(ParseUdpHeader(std::span(out).first(*size), again) == *size, "an encoded UDP header parses whole");
    // The encoder is given the destination alone, so the fragment is compared with 0 and not with
    // the one parsed from the input.
    Require(again.destination == header.destination && again.fragment == 0, "UDP header round trip keeps the value");
  }
}

// Takes the port first, then a byte that picks the kind, then the address itself. A kind byte of 7
// gives 7 % 3 = 1, an IPv6 address.
TargetAddress AddressFrom(FuzzInput& input) {
  std::uint16_t port = input.Uint16();
  switch (input.Byte() % 3) {
    case 0: {
      boost::asio::ip::address_v4::bytes_type bytes{};
      for (auto& byte : bytes) byte = input.Byte();
      return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4(bytes), port);
    }
    case 1: {
      boost::asio::ip::address_v6::bytes_type bytes{};
      for (auto& byte : bytes) byte = input.Byte();
      return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v6(bytes), port);
    }
    default: {
      // Lengths run from 0 to 299, so names on both sides of the limits in Encodable occur: 555
      // asks for 255 bytes, the longest that encodes, 556 for 256, and 300 for none.
      auto name = input.Take(input.Uint16() % 300);
      return DomainAddress{std::string(name.begin(), name.end()), port};
    }
  }
}

// A domain name's length travels in one byte and must not be 0, while an IP address has a fixed
// size and always encodes. IsDomain is tested first, so Domain is asked for only when there is
// one.
bool Encodable(const TargetAddress& address) {
  return !address.IsDomain() || (!address.Domain().host.empty() && address.Domain().host.size() <= 255);
}

// Encoders fed values built from the input: each either refuses the value
// with an error or writes bytes that parse back to it.
void RoundTripBuiltValues(FuzzInput& input) {
  // The commands of RFC 1928 are 1 to 3 and its reply codes 0 to 8, so the two remainders cover
  // just the defined values.
  auto command = static_cast<Command>(1 + input.Byte() % 3);
  auto code = static_cast<ReplyCode>(input.Byte() % 9);
  // Any room from 0 up to and including kMaxUdpHeaderSize, so that the encoder also meets buffers
  // that are too small.
  std::size_t udp_room = input.Byte() % (kMaxUdpHeaderSize + 1);
  TargetAddress address = AddressFrom(input);

  auto request_bytes = EncodeRequest(command, address);
  Require(request_bytes.has_value() == Encodable(address), "EncodeRequest refuses exactly the unencodable");
  if (request_bytes) {
    Request request;
    Require(ParseRequest(request_bytes->Span(), request) == request_bytes->size(), "an encoded request parses whole");
    Require(request.command == command && request.destination == address, "request round trip keeps the value");
  }

  std::array<std::uint8_t, kMaxUdpHeaderSize> out{};
  auto header_size = EncodeUdpHeader(address, std::span(out).first(udp_room));
  auto needed = EncodedAddressSize(address);
  // Two reserved bytes and the fragment byte precede the address. An IPv4 address takes 7 bytes
  // with its type and port, so a room of 10 is enough and 9 is not. An address without an encoded
  // size never fits.
  bool fits = needed && 3 + *needed <= udp_room;
  Require(header_size.has_value() == fits, "EncodeUdpHeader refuses exactly what does not fit");
  if (header_size) {
    UdpHeader header;
    Require(ParseUdpHeader(std::span(out).first(*header_size), header) == *header_size,
            "an encoded UDP header parses whole");
    Require(header.destination == address && header.fragment == 0, "UDP header round trip keeps the value");
  }

  // EncodeReply takes an endpoint, which a domain name does not have, so the reply is skipped for
  // one. The method selection shares the branch although it does not depend on the address.
  if (!address.IsDomain()) {
    auto reply_bytes = EncodeReply(code, address.Endpoint());
    Reply reply;
    Require(ParseReply(reply_bytes.Span(), reply) == reply_bytes.size(), "an encoded reply parses whole");
    Require(reply.code == code && reply.bound == address, "reply round trip keeps the value");
    std::uint8_t method = input.Byte();
    auto selection = EncodeMethodSelection(method);
    std::uint8_t parsed_method = 0;
    Require(ParseMethodSelection(selection, parsed_method) == selection.size() && parsed_method == method,
            "method selection round trip keeps the value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  // An even first byte hands the remaining bytes to the parsers as they are, and both functions
  // see the same span. An odd one has RoundTripBuiltValues draw its values from them one after
  // another.
  if (input.Byte() % 2 == 0) {
    Bytes bytes = input.Rest();
    ParseEveryMessage(bytes);
    ReencodeParsed(bytes);
  } else {
    RoundTripBuiltValues(input);
  }
  return 0;
}
