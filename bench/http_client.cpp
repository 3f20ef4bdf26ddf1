/*
 * Writes requests and parses responses over a ClientSocket. ReadHead collects bytes up to the
 * blank line, returns any surplus to the socket and hands the head to ParseHead; HttpConnect and
 * ReadResponse then check the status. Because the surplus is put back, the body, tunnel data or a
 * next response can be read from the same socket without loss.
 */
#include "http_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/target_address.h"
#include "bench_error.h"

namespace zeq::bench {
namespace {

constexpr std::size_t kMaxHeadSize = 16 * 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct ResponseHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // The casts matter, since tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Reads the leading digits and ignores what follows, so "42\r\n" gives 42. No digits, a minus sign
// or a value over 64 bits gives nothing.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

ResponseHead ParseHead(std::string_view head) {
  // "HTTP/1.1 200 OK"
  constexpr std::string_view kVersion = "HTTP/1.";
  // In "HTTP/1.1 200 OK" the status takes positions 9 to 11; the length test keeps substr in
  // range.
  const auto status = head.size() > 12 && head.starts_with(kVersion) ? ParseNumber(head.substr(9, 3)) : std::nullopt;
  if (!status) throw BenchError(fmt::format("not an HTTP response: {:?}", head.substr(0, 40)));
  ResponseHead parsed{.status = static_cast<int>(*status), .content_length = std::nullopt};
  constexpr std::string_view kContentLength = "content-length:";
  // Each pass starts at a line break and looks at the field behind it, which skips the status
  // line. If the length is repeated, the last one counts.
  for (std::size_t line = head.find("\r\n"); line != std::string_view::npos; line = head.find("\r\n", line + 2)) {
    const auto field = head.substr(line + 2);
    if (StartsWithNoCase(field, kContentLength))
      parsed.content_length = ParseNumber(field.substr(kContentLength.size()));
  }
  return parsed;
}

ResponseHead ReadHead(ClientSocket& socket) {
  std::string head;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    const std::size_t n = socket.ReceiveSome(chunk);
    if (n == 0) throw BenchError("HTTP server closed the connection before its response");
    head.append(reinterpret_cast<const char*>(chunk.data()), n);
    // Searches all bytes so far, so an end mark split between two reads is still found.
    if (const auto end = head.find(kHeadEnd); end != std::string::npos) {
      const auto body_start = end + kHeadEnd.size();
      // Must precede the resize, which cuts these bytes off.
      socket.PutBack(
          std::span(reinterpret_cast<const std::uint8_t*>(head.data()) + body_start, head.size() - body_start));
      head.resize(body_start);
      return ParseHead(head);
    }
    if (head.size() > kMaxHeadSize) throw BenchError("HTTP response head over 16 KiB");
  }
}

void ExpectOk(const ResponseHead& head, std::string_view what) {
  if (head.status != 200) throw BenchError(fmt::format("{}: HTTP status {}", what, head.status));
}

}  // namespace

void HttpConnect(ClientSocket& socket, const boost::asio::ip::tcp::endpoint& destination) {
  const auto authority = quorvan::EndpointText(destination);
  socket.SendAll(fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n\r\n", authority));
  ExpectOk(ReadHead(socket), "CONNECT");
}

void SendGet(ClientSocket& socket, const boost::asio::ip::tcp::endpoint& origin, TargetForm form) {
  const auto authority = quorvan::EndpointText(origin);
  const auto target = form == TargetForm::Absolute ? fmt::format("http://{}/", authority) : std::string("/");
  socket.SendAll(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", target, authority));
}

void ReadResponse(ClientSocket& socket) {
  const auto head = ReadHead(socket);
  ExpectOk(head, "GET");
  if (!head.content_length) throw BenchError("GET: response without Content-Length");
  std::array<std::uint8_t, 4096> discard{};
  // Reads exactly the body, so the connection stands at the next response: 10000 bytes go as 4096,
  // 4096 and 1808.
  for (std::uint64_t left = *head.content_length; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, discard.size()));
    socket.ReceiveExactly(std::span(discard.data(), want));
    left -= want;
  }
}

}  // namespace zeq::bench
