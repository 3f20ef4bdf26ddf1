/*
 * Checks the header in front of each SOCKS5 UDP datagram, in both directions. ParseUdpHeader
 * returns the header's size, which is where the payload starts, and EncodeUdpHeader writes the
 * same bytes into a buffer of the caller. GoodHeaders pairs header bytes with their destination,
 * so one table serves parsing, truncation and encoding. Unlike a stream message, a datagram gets
 * no further bytes, so a short one is a final error.
 */
#include "socks5/udp_header.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "codec_test_support.h"

namespace quorvan::socks5::codec_test {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// 2 + 1 + 1 bytes in front, 4 of address and 2 of port: 10 in all.
const Bytes kHeaderIpv4 = {
    0x00, 0x00,              // RSV
    0x00,                    // FRAG 0
    0x01,                    // ATYP: IPv4
    0x08, 0x08, 0x04, 0x04,  // DST.ADDR 8.8.4.4
    0x00, 0x35,              // DST.PORT 53
};

const Bytes kHeaderIpv6 = {
    0x00, 0x00,                                      // RSV
    0x00,                                            // FRAG 0
    0x04,                                            // ATYP: IPv6
    0x20, 0x01, 0x48, 0x60, 0x48, 0x60, 0x00, 0x00,  // DST.ADDR 2001:4860:4860::
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x88, 0x88,  //          ...:8888
    0x01, 0xBB,                                      // DST.PORT 443
};

// 4 + 1 + 4 + 2 = 11 bytes; the port is 0x13 * 256 + 0x88 = 5000.
const Bytes kHeaderDomain = {
    0x00, 0x00,            // RSV
    0x00,                  // FRAG 0
    0x03,                  // ATYP: domain name
    0x04,                  // length 4
    'h',  'o',  's', 't',  // "host"
    0x13, 0x88,            // DST.PORT 5000
};

const Bytes kPayload = {'q', 'u', 'e', 'r', 'y'};

struct HeaderCase {
  const char* name;
  Bytes header;
  TargetAddress destination{};
};

// Keep the 255-byte domain last: the parsing test takes the last row as the longest possible
// header, 3 + 1 + 1 + 255 + 2 = 262 bytes.
std::vector<HeaderCase> GoodHeaders() {
  return {
      {"IPv4", kHeaderIpv4, tcp::endpoint(make_address("8.8.4.4"), 53)},
      {"IPv6", kHeaderIpv6, tcp::endpoint(make_address("2001:4860:4860::8888"), 443)},
      {"domain", kHeaderDomain, DomainAddress{"host", 5000}},
      {"255-byte domain", Concat({{0x00, 0x00, 0x00}, DomainAddressBytes(255, 7)}),
       DomainAddress{std::string(255, 'a'), 7}},
  };
}

TEST(Socks5UdpHeaderTest, ParsesTheHeaderInFrontOfThePayload) {
  const auto cases = GoodHeaders();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    UdpHeader header;
    const Bytes datagram = Concat({cases[i].header, kPayload});
    EXPECT_EQ(Describe(ParseUdpHeader(datagram, header)), Describe(cases[i].header.size()));
    EXPECT_EQ(header.fragment, 0);
    EXPECT_TRUE(header.destination == cases[i].destination) << header.destination.ToString();
  }
  // Ties kMaxUdpHeaderSize to the longest row, so the constant cannot drift from the format
  // unnoticed.
  ASSERT_EQ(cases.back().header.size(), kMaxUdpHeaderSize);
}

TEST(Socks5UdpHeaderTest, EveryShorterDatagramIsTruncatedNeverNeedMore) {
  const auto cases = GoodHeaders();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    // Starts at 0, so the empty datagram is covered, and stops one byte short of the whole header.
    for (std::size_t length = 0; length < cases[i].header.size(); ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      const Bytes datagram(cases[i].header.begin(), cases[i].header.begin() + static_cast<std::ptrdiff_t>(length));
      UdpHeader header;
      EXPECT_EQ(Describe(ParseUdpHeader(datagram, header)), Describe(make_error_code(Error::TruncatedUdpHeader)));
    }
  }
}

TEST(Socks5UdpHeaderTest, ReportsTheFragmentNumber) {
  // Whether a fragment is refused is the relay's decision; the header only reports it.
  for (const std::uint8_t fragment : std::to_array<std::uint8_t>({0x00, 0x01, 0x7F, 0x80, 0xFF})) {
    SCOPED_TRACE("FRAG " + std::to_string(fragment));
    Bytes datagram = kHeaderIpv4;
    // FRAG is the third byte, after the two reserved ones. The values 0x80 and 0xFF would show a
    // fragment number handled as signed.
    datagram[2] = fragment;
    UdpHeader header;
    EXPECT_EQ(Describe(ParseUdpHeader(datagram, header)), Describe(kHeaderIpv4.size()));
    EXPECT_EQ(header.fragment, fragment);
  }
}

struct BadHeaderCase {
  const char* name;
  Bytes datagram;
  Error error;
};

TEST(Socks5UdpHeaderTest, RejectsMalformedHeaders) {
  // The rows are long enough for their address type, so that truncation cannot be the reason for
  // the refusal. The last one has a length of 0 followed by a whole port, 3 + 1 + 1 + 0 + 2 = 7
  // bytes, which leaves the empty name as its only fault.
  const auto cases = std::to_array<BadHeaderCase>({
      {"first reserved byte", {0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, Error::BadReserved},
      {"second reserved byte", {0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, Error::BadReserved},
      {"address type 2", {0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0}, Error::UnknownAddressType},
      {"zero-length domain", {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x35}, Error::EmptyDomain},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    UdpHeader header;
    EXPECT_EQ(Describe(ParseUdpHeader(cases[i].datagram, header)), Describe(make_error_code(cases[i].error)));
  }
}

TEST(Socks5UdpHeaderTest, EncodesWithFragmentZero) {
  const auto cases = GoodHeaders();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(CaseLabel(i, cases[i].name));
    std::array<std::uint8_t, kMaxUdpHeaderSize> out{};
    const auto written = EncodeUdpHeader(cases[i].destination, out);
    ASSERT_EQ(Describe(written), Describe(cases[i].header.size()));
    // Only the written part counts; for shorter headers the rest of `out` is still zero from its
    // initialisation.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*written)), cases[i].header);
  }
}

TEST(Socks5UdpHeaderTest, EncodeRefusesWhatDoesNotFit) {
  const TargetAddress destination = tcp::endpoint(make_address("8.8.4.4"), 53);
  // One byte less than the 10 needed. The filler 0xEE shows whether a refused call has written
  // part of a header before giving up.
  Bytes out(kHeaderIpv4.size() - 1, 0xEE);
  EXPECT_EQ(Describe(EncodeUdpHeader(destination, out)), Describe(make_error_code(Error::UdpBufferTooSmall)));
  EXPECT_EQ(out, Bytes(kHeaderIpv4.size() - 1, 0xEE));

  // A 256-byte name would need 263 bytes, exactly one more than the maximum. With that room
  // available, the refusal has to come from the limit on the name and not from the size of the
  // buffer.
  std::array<std::uint8_t, kMaxUdpHeaderSize + 1> roomy{};
  EXPECT_EQ(Describe(EncodeUdpHeader(DomainAddress{std::string(256, 'a'), 1}, roomy)),
            Describe(make_error_code(Error::DomainTooLong)));
  EXPECT_EQ(Describe(EncodeUdpHeader(DomainAddress{"", 1}, roomy)), Describe(make_error_code(Error::EmptyDomain)));
}

}  // namespace
}  // namespace quorvan::socks5::codec_test
