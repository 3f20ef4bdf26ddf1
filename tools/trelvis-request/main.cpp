// Sends JSON requests to the trelvis service on its pipe and prints the replies.
#include <cstdint>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "service/pipe_client.h"

namespace {

// These values are promised in kUsage, so change both together.
constexpr int kExitReplied = 0;
constexpr int kExitPipeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitClosedByService = 3;
constexpr std::uint32_t kInstanceWaitMs = 5000;

constexpr std::string_view kUsage =
    "usage: trelvis-request [REQUEST...]\n"
    "Sends each REQUEST (or, when none is given, all of standard input as one\n"
    "request) as one message on one connection to the pipe zeqTrelvisPipe and\n"
    "prints each reply on a line of its own.\n"
    "On POSIX the pipe is the socket zeqTrelvisPipe in $TRELVIS_RUNTIME_DIR (else /run).\n"
    "Exit status: 0 every request was answered, 1 the pipe could not be used,\n"
    "2 bad usage, 3 the service closed the connection.\n";

// Fail ends the line itself, so "denied\r\n" is cut to "denied" to avoid a blank line. Line ends
// inside the text stay.
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

int Fail(const std::string& what) {
  std::cerr << "trelvis-request: " << TrimLineEnd(what) << '\n';
  return kExitPipeFailed;
}

int SendAll(const std::vector<std::string>& requests) {
  const trelvis::PipeOpenResult open =
      trelvis::ConnectToPipe(trelvis::kServicePipeName, kInstanceWaitMs, trelvis::ExpectedServer::kTrelvisService);
  if (!open.connection) return Fail("cannot connect to the service: " + open.error);
  for (const std::string& request : requests) {
    if (const auto failure = open.connection->WriteMessage(request)) {
      return Fail("cannot send the request: " + *failure);
    }
    const trelvis::PipeReply reply = open.connection->ReadMessage();
    switch (reply.status) {
      case trelvis::PipeReply::Status::kReply: std::cout << reply.message << '\n' << std::flush; break;
      case trelvis::PipeReply::Status::kClosedByServer:
        std::cout << "the service closed the connection\n" << std::flush;
        return kExitClosedByService;
      case trelvis::PipeReply::Status::kFailed: return Fail("cannot read the reply: " + reply.message);
    }
  }
  return kExitReplied;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> requests(argv + 1, argv + argc);
  // The arguments are all checked before anything is sent, and the first one with a leading dash
  // decides between help and the usage error. A request that starts with a dash can therefore come
  // only from standard input.
  for (const std::string& argument : requests) {
    if (argument == "-h" || argument == "--help") {
      std::cout << kUsage;
      return kExitReplied;
    }
    if (argument.starts_with('-')) {
      std::cerr << kUsage;
      return kExitUsage;
    }
  }
  if (requests.empty()) {
    // Stream buffer iterators keep whitespace and line ends as they are. Empty input still makes
    // one request, an empty one.
    requests.emplace_back(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  try {
    return SendAll(requests);
  } catch (const std::exception& error) {
    // An exception exits with 1, like a pipe failure.
    return Fail(error.what());
  }
}
