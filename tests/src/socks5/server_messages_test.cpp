/*
 * Checks the server side of the SOCKS5 handshake: parsing the greeting and the request, and
 * encoding the method selection and the reply. A parser takes a span of bytes and an output object
 * and returns the number of bytes it consumed or an error. The table loops compare that result as
 * text through Describe and then look at the output object. One table of good requests feeds both
 * the full parse, with and without trailing bytes, and the prefix check. The table of malformed
 * requests ends each row at the faulty byte, so an error must not wait for the rest of the
 * message.
 */
#include "socks5/server_messages.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "codec_test_support.h"

namespace quorvan::socks5::codec_test {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// `expected` takes either a byte count or an error, since both convert to the result type.
// `offers_no_auth` is read only when the parse succeeds, so the error row leaves it at its
// default.
struct GreetingCase {
  const char* name;
  Bytes bytes;
  boost::system::result<std::size_t> expected;
  bool offers_no_auth = false;
};

TEST(Socks5GreetingTest, ParsesMethodsOrRejects) {
  // The largest greeting the count byte allows: 2 + 255 = 257 bytes. The methods run down from
  // 0xFE to 0x00, so "no authentication" stands last and is found only if the whole list is
  // searched.
  const Bytes all_methods = [] {
    Bytes bytes = {0x05, 0xFF};
    // The counter is an int because a std::uint8_t would wrap from 0 to 255, and the loop would
    // not end.
    for (int method = 0xFE; method >= 0; --method) bytes.push_back(static_cast<std::uint8_t>(method));
    return bytes;
  }();
  const auto cases = std::to_array<GreetingCase>({
      {"no auth only",
       {
           0x05,  // VER
           0x01,  // NMETHODS
           0x00,  // NO AUTHENTICATION REQUIRED
       },
       3,
       true},
      {"user/password only",
       {
           0x05,  // VER
           0x01,  // NMETHODS
           0x02,  // USERNAME/PASSWORD
       },
       3,
       false},
      {"no auth second of two, then pipelined request",
       {
           0x05, 0x02, 0x02, 0x00,  // greeting
           0x05, 0x01, 0x00, 0x01,  // start of the request: not consumed
       },
       4,
       true},
      {"255 methods", all_methods, 257, true},
      {"bad version",
       {
           0x04,  // VER 4
           0x01,
           0x00,
       },
       Error::BadVersion},
      {"no methods, so no X'00' either",
       {
           0x05,  // VER
           0x00,  // NMETHODS 0
       },
       2,
       false},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    Greeting greeting;
    // The consumed count must stop at the end of the greeting. In the pipelined row NMETHODS is 2,
    // so 2 + 2 = 4 of the 8 bytes belong to it and the request bytes stay behind.
    const auto result = ParseGreeting(cases[i].bytes, greeting);
    EXPECT_EQ(Describe(result), Describe(cases[i].expected));
    if (result) {
      EXPECT_EQ(greeting.Offers(kMethodNoAuth), cases[i].offers_no_auth);
    }
  }
}

TEST(Socks5GreetingTest, EveryPrefixNeedsMore) {
  Greeting greeting;
  // NMETHODS is 3, so the message is whole only at 2 + 3 = 5 bytes.
  const Bytes message = {0x05, 0x03, 0x02, 0x01, 0x00};
  ExpectNeedMoreForEveryPrefix(message, [&](auto bytes) { return ParseGreeting(bytes, greeting); });
  ASSERT_TRUE(ParseGreeting(message, greeting));
  // Methods() yields just the listed methods in the client's order, without VER and NMETHODS.
  EXPECT_EQ(Bytes(greeting.Methods().begin(), greeting.Methods().end()), (Bytes{0x02, 0x01, 0x00}));
}

TEST(Socks5GreetingTest, EncodesMethodSelection) {
  EXPECT_EQ(EncodeMethodSelection(kMethodNoAuth), (std::array<std::uint8_t, 2>{0x05, 0x00}));
  EXPECT_EQ(EncodeMethodSelection(kMethodNoAcceptable), (std::array<std::uint8_t, 2>{0x05, 0xFF}));
}

// The defaults of `command` and `destination` serve the rows that expect an error; the test for
// malformed requests does not read these two fields.
struct RequestCase {
  const char* name;
  Bytes bytes;
  boost::system::result<std::size_t> expected;
  Command command = Command::Connect;
  TargetAddress destination{};
};

// 4 bytes up to ATYP, 4 of address and 2 of port make 10. Ports travel high byte first: 0x00 0x50
// is 80.
const Bytes kConnectIpv4 = {
    0x05,                    // VER
    0x01,                    // CMD: CONNECT
    0x00,                    // RSV
    0x01,                    // ATYP: IPv4
    0x7F, 0x00, 0x00, 0x01,  // DST.ADDR 127.0.0.1
    0x00, 0x50,              // DST.PORT 80
};

// 4 + 16 + 2 = 22 bytes; the port is 0x1F * 256 + 0x90 = 8080.
const Bytes kUdpAssociateIpv6 = {
    0x05,                                            // VER
    0x03,                                            // CMD: UDP ASSOCIATE
    0x00,                                            // RSV
    0x04,                                            // ATYP: IPv6
    0x20, 0x01, 0x0D, 0xB8, 0x00, 0x00, 0x00, 0x00,  // DST.ADDR 2001:db8::
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //          ...:1
    0x1F, 0x90,                                      // DST.PORT 8080
};

// A domain carries its own length byte: 4 + 1 + 11 + 2 = 18 bytes. No terminating zero follows the
// name.
const Bytes kConnectDomain = {
    0x05,                                                     // VER
    0x01,                                                     // CMD: CONNECT
    0x00,                                                     // RSV
    0x03,                                                     // ATYP: domain name
    0x0B,                                                     // length 11
    'e',  'x',  'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm',  // "example.com"
    0x01, 0xBB,                                               // DST.PORT 443
};

const Bytes kBindZeros = {
    0x05,                    // VER
    0x02,                    // CMD: BIND
    0x00,                    // RSV
    0x01,                    // ATYP: IPv4
    0x00, 0x00, 0x00, 0x00,  // DST.ADDR 0.0.0.0
    0x00, 0x00,              // DST.PORT 0
};

// The numbers are the full message sizes, which the parser must return as consumed. The longest
// name gives 3 + 1 + 1 + 255 + 2 = 262 bytes. The prefix test uses these rows too, so a row added
// here must be a whole, valid message with nothing behind it.
std::vector<RequestCase> GoodRequests() {
  return {
      {"connect IPv4", kConnectIpv4, 10, Command::Connect, tcp::endpoint(make_address("127.0.0.1"), 80)},
      {"udp associate IPv6", kUdpAssociateIpv6, 22, Command::UdpAssociate,
       tcp::endpoint(make_address("2001:db8::1"), 8080)},
      {"connect domain", kConnectDomain, 18, Command::Connect, DomainAddress{"example.com", 443}},
      {"bind all zeros", kBindZeros, 10, Command::Bind, tcp::endpoint(make_address("0.0.0.0"), 0)},
      {"connect 255-byte domain", Concat({{0x05, 0x01, 0x00}, DomainAddressBytes(255, 1)}), 262, Command::Connect,
       DomainAddress{std::string(255, 'a'), 1}},
  };
}

TEST(Socks5RequestTest, ParsesGoodRequestsAndLeavesTrailingBytes) {
  const auto cases = GoodRequests();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    // The expected count is the same for both rounds: bytes behind the request must neither change
    // the result nor be counted.
    for (const Bytes& trailing : {Bytes{}, Bytes{'G', 'E', 'T'}}) {
      Request request;
      // The joined bytes are a temporary that is gone after this statement, while the destination
      // is read further down. A request that merely pointed into its input would fail that use.
      const auto result = ParseRequest(Concat({cases[i].bytes, trailing}), request);
      EXPECT_EQ(Describe(result), Describe(cases[i].expected));
      EXPECT_EQ(request.command, cases[i].command);
      EXPECT_EQ(request.destination.ToString(), cases[i].destination.ToString());
    }
  }
}

TEST(Socks5RequestTest, EveryPrefixOfAGoodRequestNeedsMore) {
  const auto cases = GoodRequests();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    Request request;
    ExpectNeedMoreForEveryPrefix(cases[i].bytes, [&](auto bytes) { return ParseRequest(bytes, request); });
  }
}

TEST(Socks5RequestTest, RejectsMalformedRequestsAsSoonAsTheFaultyByteArrives) {
  // No row holds a complete request, so NeedMore would be the wrong answer that these rows catch.
  // The zero-length domain, for example, lacks its port, yet the length byte alone must give
  // EmptyDomain.
  const auto cases = std::to_array<RequestCase>({
      {"version 4", {0x04}, Error::BadVersion},
      {"command 0", {0x05, 0x00}, Error::UnknownCommand},
      {"command 4", {0x05, 0x04}, Error::UnknownCommand},
      {"reserved 1", {0x05, 0x01, 0x01}, Error::BadReserved},
      {"address type 0", {0x05, 0x01, 0x00, 0x00}, Error::UnknownAddressType},
      {"address type 2", {0x05, 0x01, 0x00, 0x02}, Error::UnknownAddressType},
      {"address type 5", {0x05, 0x01, 0x00, 0x05}, Error::UnknownAddressType},
      {"zero-length domain",
       {
           0x05, 0x01, 0x00,  // VER CMD RSV
           0x03,              // ATYP: domain name
           0x00,              // length 0
       },
       Error::EmptyDomain},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    Request request;
    // A marker value set before the call: a failed parse must leave the caller's destination as it
    // was.
    request.destination = DomainAddress{"untouched", 1};
    EXPECT_EQ(Describe(ParseRequest(cases[i].bytes, request)), Describe(cases[i].expected));
    EXPECT_EQ(request.destination.ToString(), "untouched:1");
  }
}

struct ReplyCase {
  const char* name;
  ReplyCode code;
  tcp::endpoint bound;
  Bytes expected;
};

TEST(Socks5ReplyTest, EncodesExactBytes) {
  // The rows spell out whole replies, 10 bytes for IPv4 and 22 for IPv6. Port 50000 is 0xC3 * 256
  // + 0x50, and 1080 is 0x04 * 256 + 0x38, high byte first.
  const auto cases = std::to_array<ReplyCase>({
      {"BIND refusal",
       ReplyCode::CommandNotSupported,
       tcp::endpoint(make_address("0.0.0.0"), 0),
       {
           0x05,                    // VER
           0x07,                    // REP: command not supported
           0x00,                    // RSV
           0x01,                    // ATYP: IPv4
           0x00, 0x00, 0x00, 0x00,  // BND.ADDR 0.0.0.0
           0x00, 0x00,              // BND.PORT 0
       }},
      {"success 0.0.0.0:0",
       ReplyCode::Succeeded,
       tcp::endpoint(make_address("0.0.0.0"), 0),
       {0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"success with an IPv4 listen address",
       ReplyCode::Succeeded,
       tcp::endpoint(make_address("10.1.2.3"), 50000),
       {
           0x05, 0x00, 0x00,        // VER REP RSV
           0x01,                    // ATYP: IPv4
           0x0A, 0x01, 0x02, 0x03,  // BND.ADDR 10.1.2.3
           0xC3, 0x50,              // BND.PORT 50000
       }},
      {"success with an IPv6 listen address",
       ReplyCode::Succeeded,
       tcp::endpoint(make_address("::1"), 1080),
       {
           0x05, 0x00, 0x00,                                // VER REP RSV
           0x04,                                            // ATYP: IPv6
           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // BND.ADDR ::1
           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
           0x04, 0x38,                                      // BND.PORT 1080
       }},
      {"general failure",
       ReplyCode::GeneralFailure,
       tcp::endpoint(make_address("0.0.0.0"), 0),
       {0x05, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    const ReplyBytes reply = EncodeReply(cases[i].code, cases[i].bound);
    // The reply's length depends on the address type, so the comparison covers begin() to end(),
    // and a wrong length fails as well as a wrong byte. Span() has to report that same length.
    EXPECT_EQ(Bytes(reply.begin(), reply.end()), cases[i].expected);
    EXPECT_EQ(reply.Span().size(), reply.size());
  }
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
