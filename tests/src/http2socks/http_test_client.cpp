/*
 * Reads one response as text: the head up to its blank line, then as many bytes as its
 * Content-Length says, joined into one string. A chunked body is not followed, since without a
 * length only the head is read.
 */
#include "http_test_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace quorvan::test {
namespace {

// 0 when the head names no length. The name may come in any case.
std::size_t ContentLength(std::string_view head) {
  std::string lowered(head);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The leading line break ties the name to the start of a header line, so "X-Content-Length:"
  // does not match.
  constexpr std::string_view kName = "\r\ncontent-length:";
  auto at = lowered.find(kName);
  if (at == std::string::npos) return 0;
  std::string_view digits = std::string_view(lowered).substr(lowered.find_first_not_of(' ', at + kName.size()));
  std::size_t length = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), length);
  return length;
}

}  // namespace

boost::system::result<std::string> HttpTestClient::ReadResponse() {
  auto head = ReadUntil("\r\n\r\n");
  if (!head) return head.error();
  auto body = ReadExactly(ContentLength(*head));
  if (!body) return body.error();
  return *head + *body;
}

}  // namespace quorvan::test
