// The parsers of the parts of a request and of the texts the host hands
// over: the request target (with what goes on to the origin, and whether it
// can be routed), the proxy credential, the IP socket address, the UTF-8
// check, and the texts a record takes from outside (the escaping, the
// configuration's and the rules file's errors). The first byte picks the
// parser; the rest is its text.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <iconv.h>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/url/parse.hpp>

#include "acl/rules.h"
#include "base/config.h"
#include "base/outside_text.h"
#include "base/target_address.h"
#include "fuzz_input.h"
#include "http2socks/http_authorization.h"
#include "http2socks/http_request_routing.h"
#include "http2socks/http_request_target.h"
#include "record_text.h"
#include "utf8/utf8_decode.h"

namespace {

using namespace quorvan;
using fuzz::FuzzInput;
using fuzz::IsRecordText;
using fuzz::Require;
namespace http = boost::beast::http;
namespace urls = boost::urls;

// An absolute-form target with a host goes on as a target in origin form (or "*" for a
// bare OPTIONS) with a Host field that names the same host, and the same
// port unless it left the scheme's default out.
void CheckOriginForm(const RequestTarget& target) {
  const std::string origin_form = target.OriginForm(false);
  Require(urls::parse_origin_form(origin_form).has_value(), "the origin gets a target in origin form");
  const std::string options = target.OriginForm(true);
  Require(options == origin_form || (options == "*" && target.path_and_query.empty()), "only a bare OPTIONS gets *");
  auto host = urls::parse_authority(target.host_field);
  Require(host.has_value() && !host->has_userinfo(), "the Host field is a host and a port alone");
  const std::string_view named =
      host->host_type() == urls::host_type::ipv6 ? host->encoded_host_address() : host->encoded_host();
  Require(named == target.host, "the Host field names the target's host");
  Require(!host->has_port() || host->port_number() == target.port, "the Host field names the target's port");
}

// A plain request is routed only with an absolute target that names a host;
// a CONNECT only with a host, no userinfo and a port other than 0.
void CheckRouting(const RequestTarget& target, std::string_view text) {
  http::request_header<> head;
  head.version(11);
  head.target(text);
  head.insert(http::field::host, "origin.test");
  head.method(http::verb::get);
  const bool plain_routed = target.form == TargetForm::Absolute && !target.host.empty();
  Require(UnroutableRefusal(head, target).has_value() != plain_routed, "a plain request needs an absolute target");
  head.method(http::verb::connect);
  const bool connect_routed = !target.host.empty() && !target.has_userinfo && target.port != 0;
  Require(UnroutableRefusal(head, target).has_value() != connect_routed, "a CONNECT needs a host and a port");
}

using fuzz::RequireRecordText;

void CheckRequestTarget(std::string_view text) {
  auto target = ParseRequestTarget(text);
  if (!target) return;
  TargetAddress destination = target->Destination();
  if (target->ipv6_host) {
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address_v6(target->host, error);
    Require(!error && address == *target->ipv6_host, "an IPv6 host's text names its address");
    Require(!destination.IsDomain() && destination.Endpoint().address() == *target->ipv6_host,
            "an IPv6 host is sent as its address");
  } else {
    Require(destination.IsDomain() && destination.Domain().host == target->host, "a host is sent as its text");
  }
  RequireRecordText(destination.ToString());
  // One without a host is refused, so only one with a host goes on.
  if (target->form == TargetForm::Absolute && !target->host.empty()) CheckOriginForm(*target);
  CheckRouting(*target, text);
}

// The credential behind the Basic scheme, written apart from the front's
// code: the scheme in any case, then nothing, or spaces and the credential.
std::optional<std::string_view> BasicCredentialOf(std::string_view value) {
  std::string scheme(value.substr(0, 5));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "basic") return std::nullopt;
  std::string_view rest = value.substr(5);
  if (rest.empty()) return rest;
  if (rest.front() != ' ') return std::nullopt;
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  return rest;
}

// Without credentials configured, the Basic scheme with nothing behind it is
// the only way to pass; with them, only their one canonical form.
void CheckCredential(std::string_view value) {
  const auto credential = BasicCredentialOf(value);
  const bool passes = ProxyAuthorization(std::nullopt).Passes(value);
  Require(passes == (credential && credential->empty()), "only the empty Basic credential passes");
  const bool passes_configured = ProxyAuthorization(LocalCredentials{"user", "pass"}).Passes(value);
  Require(passes_configured == (credential && *credential == "dXNlcjpwYXNz"), "only the configured credential passes");
}

// What parses is an IP address that prints back to the same endpoint, and a
// text with a NUL inside is no address at all.
void CheckSocketAddress(std::string_view text) {
  auto endpoint = ParseSocketAddress(text);
  if (!endpoint) return;
  Require(text.find('\0') == std::string_view::npos, "a text with a NUL is refused");
  auto again = ParseSocketAddress(EndpointText(*endpoint));
  Require(again == endpoint, "a socket address prints back to itself");
}

// glibc's converter is the reference: it refuses overlong forms, surrogates
// and code points above U+10FFFF, as the check must.
bool ConverterAcceptsUtf8(std::string_view text) {
  iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
  Require(converter != reinterpret_cast<iconv_t>(-1), "the UTF-8 converter opens");
  std::string in(text);
  std::string out(4 * text.size() + 4, '\0');
  char* in_next = in.data();
  char* out_next = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  bool accepted = iconv(converter, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  return accepted && in_left == 0;
}

void CheckUtf8(std::string_view text) {
  Require(zeq::IsValidUtf8(text) == ConverterAcceptsUtf8(text), "the UTF-8 check agrees with the converter");
}

// Whatever a client or the configuration supplies, the text a record makes
// of it is clean; a text that is clean already stays as it is.
void CheckRecordTexts(std::string_view text) {
  const std::string escaped = EscapedText(text);
  RequireRecordText(escaped);
  if (IsRecordText(text)) Require(escaped == text, "a clean text stays as it is");
  auto config = ParseConfigJson(text);
  if (!config) RequireRecordText(config.error());
  auto rules = acl::Rules::Parse(text);
  if (!rules) RequireRecordText(rules.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  std::uint8_t which = input.Byte();
  std::string_view text = input.RestAsText();
  switch (which % 5) {
    case 0: CheckRequestTarget(text); break;
    case 1: CheckCredential(text); break;
    case 2: CheckSocketAddress(text); break;
    case 3: CheckUtf8(text); break;
    default: CheckRecordTexts(text); break;
  }
  return 0;
}
