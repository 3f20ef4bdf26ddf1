#include "http2socks/http_framing.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "http2socks/http_front_error.h"

namespace quorvan {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

std::string_view TrimOws(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Calls `element` for each comma-separated element, trimmed; stops at the
// first one it refuses.
template <typename Element>
bool EveryListElement(std::string_view list, Element element) {
  // Without a comma the whole rest is the element, so an empty list still yields one empty
  // element, and "a,,b" yields one in the middle.
  for (;;) {
    const auto comma = list.find(',');
    if (!element(TrimOws(list.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

bool CodingsEndInChunked(std::string_view codings) {
  int chunked_seen = 0;
  bool last_is_chunked = false;
  bool well_formed = EveryListElement(codings, [&](std::string_view coding) {
    last_is_chunked = EqualsIgnoringAsciiCase(coding, "chunked");
    chunked_seen += last_is_chunked ? 1 : 0;
    return !coding.empty();
  });
  return well_formed && chunked_seen == 1 && last_is_chunked;
}

bool IsDecimal(std::string_view text) {
  // 19 digits always fit 64 bits.
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every value of one Content-Length field names the number `first` names,
// or sets it when it is still unset.
bool LengthAgrees(std::string_view list, std::string_view& first) {
  return EveryListElement(list, [&first](std::string_view value) {
    if (!IsDecimal(value)) return false;
    // Leading zeros name the same number.
    value.remove_prefix(std::min(value.find_first_not_of('0'), value.size() - 1));
    if (first.empty()) first = value;
    return value == first;
  });
}

}  // namespace

// One walk over the fields, which know their names already; a lookup by
// name would search the field set once per name.
boost::system::error_code CheckFraming(const http::fields& headers) {
  std::size_t encodings = 0;
  std::string_view codings;
  bool has_length = false;
  std::string_view length;
  for (const auto& field : headers) {
    if (field.name() == http::field::transfer_encoding) {
      ++encodings;
      codings = field.value();
    } else if (field.name() == http::field::content_length) {
      has_length = true;
      if (!LengthAgrees(field.value(), length)) return HttpFrontError::AmbiguousFraming;
    }
  }
  if (encodings > 1 || (encodings == 1 && has_length)) return HttpFrontError::AmbiguousFraming;
  if (encodings == 1 && !CodingsEndInChunked(codings)) return HttpFrontError::AmbiguousFraming;
  return {};
}

void SettleContentLength(http::fields& headers, const boost::optional<std::uint64_t>& content_length) {
  if (!content_length) return;
  const http::fields::value_type* first = nullptr;
  std::size_t lengths = 0;
  for (const auto& field : headers) {
    if (field.name() != http::field::content_length) continue;
    if (!first) first = &field;
    ++lengths;
  }
  if (!first) return;
  const std::string settled = std::to_string(*content_length);
  if (lengths == 1 && first->value() == settled) return;
  const std::string name(first->name_string());
  headers.erase(http::field::content_length);
  headers.insert(name, settled);
}

}  // namespace quorvan
