// The stream reads of the RFC 1928 codec, fed 1-600 bytes per read: two
// messages in a row read from one buffer must come out as parsing all the
// delivered bytes at once does. The first byte picks the side (server:
// greeting then request; client: method selection then reply), the read
// (ReadMessage or ReadMessageExact) and how the stream ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "fuzz_input.h"
#include "input_pieces.h"
#include "memory_streams.h"
#include "socks5/client_messages.h"
#include "socks5/server_messages.h"
#include "socks5/stream_io.h"

namespace {

namespace asio = boost::asio;
using namespace quorvan::socks5;
using quorvan::fuzz::AddInputPieces;
using quorvan::fuzz::FuzzInput;
using quorvan::fuzz::Require;
using quorvan::test::PiecewiseReadStream;
using Bytes = std::span<const std::uint8_t>;
using Result = boost::system::result<std::size_t>;

// Keeps both messages a server reads, so that CheckSide can fill one instance from the whole
// buffer and another from the stream and compare the two.
struct ServerSide {
  Greeting greeting;
  Request request;
  Result ParseFirst(Bytes bytes) { return ParseGreeting(bytes, greeting); }
  Result ParseSecond(Bytes bytes) { return ParseRequest(bytes, request); }
  bool operator==(const ServerSide& other) const {
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second range as the first one has.
    return greeting.Methods().size() == other.greeting.Methods().size() &&
           std::equal(greeting.Methods().begin(), greeting.Methods().end(), other.greeting.Methods().begin()) &&
           request.command == other.request.command && request.destination == other.request.destination;
  }
};

// Offers the same ParseFirst, ParseSecond and equality as ServerSide, which is all that CheckSide
// asks of its template argument.
struct ClientSide {
  std::uint8_t method = 0;
  Reply reply;
  Result ParseFirst(Bytes bytes) { return ParseMethodSelection(bytes, method); }
  Result ParseSecond(Bytes bytes) { return ParseReply(bytes, reply); }
  bool operator==(const ClientSide& other) const {
    return method == other.method && reply.code == other.reply.code && reply.bound == other.reply.bound;
  }
};

// What a read of the stream must return when a whole-buffer parse gave `parsed`.
Result ExpectedRead(Result parsed, boost::system::error_code end) {
  // Only NeedMore depends on how the stream ends: the bytes ran out inside a message. A clean end
  // then reads as UnexpectedEnd, while a reset comes through as it is.
  if (parsed || parsed.error() != Error::NeedMore) return parsed;
  if (end == asio::error::eof) return Error::UnexpectedEnd;
  return end;
}

struct Outcome {
  Result first = Error::NeedMore;
  Result second = Error::NeedMore;
};

template <typename Side>
void CheckSide(FuzzInput& input, bool exact, boost::system::error_code end) {
  asio::io_context context;
  PiecewiseReadStream stream(context.get_executor(), end);
  AddInputPieces(input, stream);

  Side expected;
  // The reference is parsed from the delivered bytes and not from the raw input, which also holds
  // the two-byte piece sizes. All pieces must have been added by now.
  Bytes delivered = stream.Delivered();
  Outcome wanted;
  Result whole_first = expected.ParseFirst(delivered);
  wanted.first = ExpectedRead(whole_first, end);
  // The second message starts where the first one ended: after a greeting of 3 bytes (version,
  // count, one method) the request is parsed from offset 3.
  if (whole_first) wanted.second = ExpectedRead(expected.ParseSecond(delivered.subspan(*whole_first)), end);

  Side read;
  // Both reads share this buffer, since ReadMessage may take in bytes behind the first message
  // that the second read must find again.
  MessageBuffer buffer;
  std::optional<Outcome> got;
  // The coroutine reaches its captures through this closure, so the closure has to be a named
  // local that lives until context.run() returns. Spawning from a temporary lambda would leave
  // them dangling.
  auto read_both = [&]() -> asio::awaitable<Outcome> {
    auto parse_first = [&](Bytes bytes) { return read.ParseFirst(bytes); };
    auto parse_second = [&](Bytes bytes) { return read.ParseSecond(bytes); };
    Outcome outcome;
    outcome.first = exact ? co_await ReadMessageExact(stream, buffer, parse_first)
                          : co_await ReadMessage(stream, buffer, parse_first);
    // No second read follows a failed first one, just as the reference skips its second parse.
    if (!outcome.first) co_return outcome;
    outcome.second = exact ? co_await ReadMessageExact(stream, buffer, parse_second)
                           : co_await ReadMessage(stream, buffer, parse_second);
    co_return outcome;
  };
  asio::co_spawn(context, read_both(), [&](std::exception_ptr failure, Outcome outcome) {
    Require(!failure, "the reads do not throw");
    got = outcome;
  });
  // The coroutine and its completion handler run in here. If the reads got stuck with no work
  // pending, run would return with got still empty.
  context.run();

  Require(got.has_value(), "the reads complete");
  Require(got->first == wanted.first, "the first message reads as the whole-buffer parse");
  // Both sides failed in the same way, and the fields after a failed parse are not compared.
  if (!wanted.first) return;
  Require(got->second == wanted.second, "the second message reads as the whole-buffer parse");
  if (!wanted.second) return;
  Require(read == expected, "the messages read carry the whole-buffer values");
  if (exact) Require(buffer.Remaining().empty(), "an exact read takes nothing beyond the message");
  std::size_t consumed = *wanted.first + *wanted.second;
  Bytes left = buffer.Remaining();
  // How far ReadMessage reads ahead is left open, so the rest need only match the delivered bytes
  // from consumed on. The size test comes first and keeps std::equal within the delivered bytes.
  Require(consumed + left.size() <= delivered.size() &&
              std::equal(left.begin(), left.end(), delivered.begin() + static_cast<std::ptrdiff_t>(consumed)),
          "the bytes behind the messages stay in the buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::uint8_t mode = input.Byte();
  // Bit 0 picks the exact read, bit 1 the reset and bit 2 the client side. A first byte of 5 is
  // thus an exact client read that ends with eof.
  bool exact = (mode & 1) != 0;
  boost::system::error_code end =
      (mode & 2) != 0 ? make_error_code(asio::error::connection_reset) : make_error_code(asio::error::eof);
  if ((mode & 4) != 0) {
    CheckSide<ClientSide>(input, exact, end);
  } else {
    CheckSide<ServerSide>(input, exact, end);
  }
  return 0;
}
