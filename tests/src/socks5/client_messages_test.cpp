/*
 * Checks the client half of the SOCKS5 codec against tables of exact bytes: what is encoded for a
 * server, and what is parsed from its answers. Parser results are compared as text through
 * Describe, so a count of consumed bytes and an error fit the same column. Encoded requests are
 * also read back by the server-side parser, which ties the two halves together. Reply codes are
 * tested apart from reply parsing, because a refusal is still a well-formed message.
 */
#include "socks5/client_messages.h"

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "socks5/server_messages.h"

namespace quorvan::socks5::codec_test {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Version 5, one method offered, and that method is 0x00, so a server that insists on
// authentication has nothing to pick.
TEST(Socks5ClientGreetingTest, OffersOnlyNoAuth) {
  EXPECT_EQ(EncodeNoAuthGreeting(), (std::array<std::uint8_t, 3>{0x05, 0x01, 0x00}));
}

// The result holds either the number of bytes consumed or the error. The method is compared only
// in the first case, so error rows leave it at its default.
struct MethodSelectionCase {
  const char* name;
  Bytes bytes;
  boost::system::result<std::size_t> expected;
  std::uint8_t method = 0;
};

// Parsing reports what the server chose and does not judge it: 0xFF, no acceptable method,
// succeeds like 0x00. In the third row four bytes arrive and 2 are consumed, which leaves the
// start of the reply for the next parser.
TEST(Socks5MethodSelectionTest, ParsesTheChosenMethod) {
  const auto cases = std::to_array<MethodSelectionCase>({
      {"no auth", {0x05, 0x00}, 2, kMethodNoAuth},
      {"no acceptable method is still a well-formed selection", {0x05, 0xFF}, 2, kMethodNoAcceptable},
      {"reply bytes behind it are not consumed", {0x05, 0x00, 0x05, 0x00}, 2, kMethodNoAuth},
      {"bad version", {0x04, 0x00}, Error::BadVersion},
      {"prefix", {0x05}, Error::NeedMore},
      {"empty", {}, Error::NeedMore},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    // No row expects 0x77, so a parser that reports success without storing the method is caught.
    std::uint8_t method = 0x77;
    const auto result = ParseMethodSelection(cases[i].bytes, method);
    EXPECT_EQ(Describe(result), Describe(cases[i].expected));
    if (result) {
      EXPECT_EQ(method, cases[i].method);
    }
  }
}

// A row with an error has no expected bytes; a row without one must encode to exactly these.
struct EncodeRequestCase {
  const char* name;
  Command command;
  TargetAddress destination;
  Bytes expected;
  std::optional<Error> error{};
};

// The domain length is sent in one byte, so 255 is the longest name that encodes: 3 bytes of
// header, then 1 + 1 + 255 + 2, makes 262. At 256 the length no longer fits, and an empty name is
// refused too.
TEST(Socks5EncodeRequestTest, EncodesExactBytesOrRefusesTheDomain) {
  const auto cases = std::to_array<EncodeRequestCase>({
      {"connect IPv4",
       Command::Connect,
       tcp::endpoint(make_address("192.0.2.7"), 443),
       {
           0x05,                    // VER
           0x01,                    // CMD: CONNECT
           0x00,                    // RSV
           0x01,                    // ATYP: IPv4
           0xC0, 0x00, 0x02, 0x07,  // DST.ADDR 192.0.2.7
           0x01, 0xBB,              // DST.PORT 443
       }},
      {"connect IPv6",
       Command::Connect,
       tcp::endpoint(make_address("2001:db8::2"), 80),
       {
           0x05, 0x01, 0x00,                                // VER CMD RSV
           0x04,                                            // ATYP: IPv6
           0x20, 0x01, 0x0D, 0xB8, 0x00, 0x00, 0x00, 0x00,  // DST.ADDR 2001:db8::
           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  //          ...:2
           0x00, 0x50,                                      // DST.PORT 80
       }},
      {"udp associate 0.0.0.0:0",
       Command::UdpAssociate,
       tcp::endpoint(make_address("0.0.0.0"), 0),
       {
           0x05, 0x03, 0x00,        // VER CMD: UDP ASSOCIATE, RSV
           0x01,                    // ATYP: IPv4
           0x00, 0x00, 0x00, 0x00,  // DST.ADDR 0.0.0.0
           0x00, 0x00,              // DST.PORT 0
       }},
      {"connect domain, unresolved",
       Command::Connect,
       DomainAddress{"localhost", 8080},
       {
           0x05, 0x01, 0x00,                             // VER CMD RSV
           0x03,                                         // ATYP: domain name
           0x09,                                         // length 9
           'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't',  // "localhost"
           0x1F, 0x90,                                   // DST.PORT 8080
       }},
      {"255-byte domain", Command::Connect, DomainAddress{std::string(255, 'a'), 1},
       Concat({{0x05, 0x01, 0x00}, DomainAddressBytes(255, 1)})},
      {"256-byte domain", Command::Connect, DomainAddress{std::string(256, 'a'), 1}, {}, Error::DomainTooLong},
      {"empty domain", Command::Connect, DomainAddress{"", 80}, {}, Error::EmptyDomain},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    const auto request = EncodeRequest(cases[i].command, cases[i].destination);
    // A refused request has no bytes to compare or read back, so these rows end here.
    if (cases[i].error) {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().message(), make_error_code(*cases[i].error).message());
      continue;
    }
    ASSERT_TRUE(request) << request.error().message();
    EXPECT_EQ(Bytes(request->begin(), request->end()), cases[i].expected);

    // What the server side reads back is what the client asked for.
    Request parsed;
    // The parser must consume the whole request, 10 bytes for an IPv4 address, with nothing left
    // over. The domain row also shows that "localhost" arrives as a name and not as an address.
    EXPECT_EQ(Describe(ParseRequest(request->Span(), parsed)), Describe(request->size()));
    EXPECT_EQ(parsed.command, cases[i].command);
    EXPECT_TRUE(parsed.destination == cases[i].destination) << parsed.destination.ToString();
  }
}

const Bytes kReplySucceededIpv4 = {
    0x05,                    // VER
    0x00,                    // REP: succeeded
    0x00,                    // RSV
    0x01,                    // ATYP: IPv4
    0x7F, 0x00, 0x00, 0x01,  // BND.ADDR 127.0.0.1
    0x9C, 0x40,              // BND.PORT 40000
};

const Bytes kReplySucceededIpv6 = {
    0x05, 0x00, 0x00,                                // VER REP RSV
    0x04,                                            // ATYP: IPv6
    0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // BND.ADDR fe80::
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,  //          ...:9
    0x00, 0x35,                                      // BND.PORT 53
};

const Bytes kReplySucceededDomain = {
    0x05, 0x00, 0x00,            // VER REP RSV
    0x03,                        // ATYP: domain name
    0x05,                        // length 5
    'r',  'e',  'l',  'a', 'y',  // "relay"
    0x04, 0x38,                  // BND.PORT 1080
};

// A refusal has the same layout as a success, with a zero address, so the reader must still take
// all 10 bytes.
const Bytes kReplyRefused = {
    0x05,                    // VER
    0x05,                    // REP: connection refused
    0x00,                    // RSV
    0x01,                    // ATYP: IPv4
    0x00, 0x00, 0x00, 0x00,  // BND.ADDR 0.0.0.0
    0x00, 0x00,              // BND.PORT 0
};

// As with the method selections, error rows leave the code and the bound address at their
// defaults, and those are not compared.
struct ReplyCase {
  const char* name;
  Bytes bytes;
  boost::system::result<std::size_t> expected;
  ReplyCode code = ReplyCode::Succeeded;
  std::string bound{};
};

// The length follows from the address type: 4 + 4 + 2 = 10 bytes for IPv4, 4 + 16 + 2 = 22 for
// IPv6, and 4 + 1 + 5 + 2 = 12 for the domain "relay". The refused reply parses like the others
// and only carries another code.
TEST(Socks5ParseReplyTest, ParsesEveryBoundAddressForm) {
  const auto cases = std::to_array<ReplyCase>({
      {"IPv4", kReplySucceededIpv4, 10, ReplyCode::Succeeded, "127.0.0.1:40000"},
      {"IPv6", kReplySucceededIpv6, 22, ReplyCode::Succeeded, "[fe80::9]:53"},
      {"domain", kReplySucceededDomain, 12, ReplyCode::Succeeded, "relay:1080"},
      {"failed reply", kReplyRefused, 10, ReplyCode::ConnectionRefused, "0.0.0.0:0"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    Reply reply;
    // A reply can arrive in pieces, so any shorter part must ask for more instead of failing or
    // succeeding early. The full parse below then fills the fields that are compared.
    ExpectNeedMoreForEveryPrefix(cases[i].bytes, [&](auto bytes) { return ParseReply(bytes, reply); });
    // Data the server relays right behind its reply is not part of it.
    EXPECT_EQ(Describe(ParseReply(Concat({cases[i].bytes, {'H', 'T', 'T', 'P'}}), reply)), Describe(cases[i].expected));
    EXPECT_EQ(reply.code, cases[i].code);
    EXPECT_EQ(reply.bound.ToString(), cases[i].bound);
  }
}

// The first three rows are shorter than any complete reply, yet they must not ask for more: a bad
// byte is reported as soon as it is seen, or the client would wait for data that cannot help.
TEST(Socks5ParseReplyTest, RejectsMalformedReplies) {
  const auto cases = std::to_array<ReplyCase>({
      {"version 4", {0x04, 0x00, 0x00, 0x01}, Error::BadVersion},
      {"reserved 0xFF", {0x05, 0x00, 0xFF, 0x01}, Error::BadReserved},
      {"address type 2", {0x05, 0x00, 0x00, 0x02, 0x00}, Error::UnknownAddressType},
      {"zero-length domain", {0x05, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, Error::EmptyDomain},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    Reply reply;
    EXPECT_EQ(Describe(ParseReply(cases[i].bytes, reply)), Describe(cases[i].expected));
  }
}

// The code is a raw byte so that the table can also hold values without a known meaning, such as
// 0x09 and 0xFF.
struct ReplyErrorCase {
  std::uint8_t code;
  const char* text;  // empty: no error
};

TEST(Socks5ReplyErrorTest, NamesTheServersReplyCode) {
  const auto cases = std::to_array<ReplyErrorCase>({
      {0x00, ""},
      {0x01, "SOCKS5 server replied: general failure"},
      {0x02, "SOCKS5 server replied: connection not allowed by ruleset"},
      {0x03, "SOCKS5 server replied: network unreachable"},
      {0x04, "SOCKS5 server replied: host unreachable"},
      {0x05, "SOCKS5 server replied: connection refused"},
      {0x06, "SOCKS5 server replied: TTL expired"},
      {0x07, "SOCKS5 server replied: command not supported"},
      {0x08, "SOCKS5 server replied: address type not supported"},
      {0x09, "SOCKS5 server replied with an unknown reply code"},
      {0xFF, "SOCKS5 server replied with an unknown reply code"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].text));
    const boost::system::error_code error = ReplyError(static_cast<ReplyCode>(cases[i].code));
    // An empty text stands for success, so only code 0x00 may give an error code that tests false;
    // unknown codes must still count as failures.
    EXPECT_EQ(static_cast<bool>(error), cases[i].text[0] != '\0');
    if (error) {
      EXPECT_EQ(error.message(), cases[i].text);
    }
  }
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
