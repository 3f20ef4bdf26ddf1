/*
 * Runs one SOCKS5 exchange on a connected socket: greeting, method selection, request, reply. The
 * length of the reply is not known beforehand, so its bytes gather in a fixed buffer and are
 * parsed again after each read until the codec accepts them.
 */
#include "socks5_client.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "bench_error.h"
#include "socks5/socks5_error.h"

namespace zeq::bench {

namespace socks5 = quorvan::socks5;

socks5::Reply Socks5Request(ClientSocket& socket, socks5::Command command, const quorvan::TargetAddress& destination) {
  socket.SendAll(socks5::EncodeNoAuthGreeting());
  std::array<std::uint8_t, 2> selection{};
  socket.ReceiveExactly(selection);
  std::uint8_t method = socks5::kMethodNoAcceptable;
  if (!socks5::ParseMethodSelection(selection, method) || method != socks5::kMethodNoAuth)
    throw BenchError(
        fmt::format("SOCKS5 method selection {:02X} {:02X} refused no authentication", selection[0], selection[1]));

  const auto request = socks5::EncodeRequest(command, destination);
  if (!request) throw BenchError(fmt::format("SOCKS5 request: {}", request.error().message()));
  socket.SendAll(request->Span());

  std::array<std::uint8_t, 4 + socks5::kMaxAddressSize> bytes{};
  std::size_t size = 0;
  for (;;) {
    const std::size_t n = socket.ReceiveSome(std::span(bytes).subspan(size));
    if (n == 0) throw BenchError("SOCKS5 server closed the connection before its reply");
    size += n;
    socks5::Reply reply;
    const auto parsed = socks5::ParseReply(std::span(bytes.data(), size), reply);
    if (parsed) {
      // Bytes past the reply already belong to the stream that follows, so they go back for the
      // socket's next reader: with 12 bytes read and a 10-byte reply, 2 are put back.
      socket.PutBack(std::span(bytes.data() + *parsed, size - *parsed));
      return reply;
    }
    // A full buffer ends the loop as well, since it has no room for another read.
    if (parsed.error() != socks5::Error::NeedMore || size == bytes.size())
      throw BenchError(fmt::format("SOCKS5 reply: {}", parsed.error().message()));
  }
}

}  // namespace zeq::bench
