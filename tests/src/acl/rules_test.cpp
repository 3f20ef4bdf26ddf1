#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "acl/rules.h"

namespace quorvan::acl {
namespace {

TargetAddress Ip(std::string_view address, std::uint16_t port) {
  return boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(std::string(address)), port);
}

TargetAddress Name(std::string_view host, std::uint16_t port) { return DomainAddress{std::string(host), port}; }

// On a parse error it records a failure and returns empty rules, which allow everything, so the
// test runs on and its denials fail too.
Rules ParseOrFail(std::string_view text) {
  auto rules = Rules::Parse(text);
  if (!rules) ADD_FAILURE() << rules.error();
  return rules ? std::move(*rules) : Rules{};
}

constexpr std::string_view kRules =
    "# office network\n"
    "deny 10.0.0.0/8\n"                  // line 2
    "allow 192.168.1.0/25 22\n"          // line 3
    "\tdeny   192.168.1.0/24\n"          // line 4
    "deny 2001:db8::/32 443\n"           // line 5
    "deny ::1\n"                         // line 6
    "deny *.example.com\n"               // line 7
    "\n"                                 //
    "allow Intranet.Example.ORG\n"       // line 9
    "deny *.example.org 80,8000-8080\n"  // line 10
    "deny ::ffff:172.16.0.0/108\n"       // line 11
    "deny * 25\n"                        // line 12
    "deny 2002::/16 53\n";               // line 13

TEST(RulesTest, TheFirstMatchingRuleDecidesAndNoMatchAllows) {
  struct Case {
    TargetAddress target;
    std::size_t line;  // 0: no rule matches
    bool allowed;
  };
  const auto cases = std::to_array<Case>({
      {Ip("10.255.255.255", 80), 2, false},
      {Ip("9.255.255.255", 80), 0, true},
      {Ip("11.0.0.0", 80), 0, true},
      {Ip("192.168.1.127", 22), 3, true},
      {Ip("192.168.1.128", 22), 4, false},
      {Ip("192.168.1.1", 80), 4, false},
      {Ip("192.168.2.0", 22), 0, true},
      {Ip("2001:db8:ffff::1", 443), 5, false},
      {Ip("2001:db8::1", 444), 0, true},
      {Ip("2001:db9::1", 443), 0, true},
      {Ip("::1", 1), 6, false},
      {Ip("::2", 1), 0, true},
      // IPv4-mapped IPv6 reaches the IPv4 host; a mapped rule is an IPv4 one.
      {Ip("::ffff:10.0.0.1", 80), 2, false},
      {Ip("172.16.0.1", 80), 11, false},
      {Ip("172.32.0.1", 80), 0, true},
      // So do NAT64, 6to4 and IPv4-compatible addresses; an IPv6 rule
      // covering them still matches them as IPv6.
      {Ip("64:ff9b::a00:1", 80), 2, false},
      {Ip("64:ff9b::ac10:1", 80), 11, false},
      {Ip("2002:a00:1::", 80), 2, false},
      {Ip("2002:a00:1:ffff::1", 80), 2, false},
      {Ip("::10.0.0.1", 80), 2, false},
      {Name("[64:ff9b::a00:1]", 80), 2, false},
      {Ip("2002:c000:201::", 53), 13, false},
      {Ip("2002:c000:201::", 80), 0, true},
      {Ip("64:ff9b:1::a00:1", 80), 0, true},
      {Ip("2003:a00:1::", 80), 0, true},
      {Ip("::100:0:a00:1", 80), 0, true},
      // A name that is an IP literal is matched as that IP.
      {Name("10.1.2.3", 80), 2, false},
      {Name("[::1]", 80), 6, false},
      // So is a name that resolvers read as an IPv4 address.
      {Name("167772161", 80), 2, false},
      {Name("10.1", 80), 2, false},
      {Name("0x0A.0.0.1", 80), 2, false},
      {Name("012.0.0.1", 80), 2, false},
      {Name("10.0.0x1", 80), 2, false},
      {Name("4294967296", 80), 0, true},
      {Name("10.256.0.1", 80), 0, true},
      {Name("10.0.0.1.1", 80), 0, true},
      {Name("08.0.0.1", 80), 0, true},
      {Name("10..1", 80), 0, true},
      // An IP rule never matches a name, a host rule never an IP.
      {Name("ten.net", 80), 0, true},
      {Ip("93.184.216.34", 443), 0, true},
      // Wildcard domains: the domain itself and everything under it.
      {Name("example.com", 443), 7, false},
      {Name("www.EXAMPLE.com.", 443), 7, false},
      {Name("a.b.example.com", 1), 7, false},
      {Name("badexample.com", 443), 0, true},
      {Name("example.com.evil.net", 443), 0, true},
      {Name("com", 443), 0, true},
      // Exact name before the wildcard that also covers it.
      {Name("intranet.example.org", 80), 9, true},
      {Name("www.intranet.example.org", 80), 10, false},
      {Name("www.example.org", 8000), 10, false},
      {Name("www.example.org", 8080), 10, false},
      {Name("www.example.org", 7999), 0, true},
      {Name("www.example.org", 8081), 0, true},
      {Name("example.org", 81), 0, true},
      {Name("mail.test", 25), 12, false},
      {Ip("127.0.0.1", 25), 12, false},
      {Ip("::ffff:127.0.0.1", 26), 0, true},
  });
  const Rules rules = ParseOrFail(kRules);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Rule* rule = rules.FirstMatch(cases[i].target);
    EXPECT_EQ(rule ? rule->line : 0, cases[i].line) << "case " << i << ": " << cases[i].target.ToString();
    EXPECT_EQ(rules.Allows(cases[i].target), cases[i].allowed) << "case " << i << ": " << cases[i].target.ToString();
  }
}

TEST(RulesTest, AnAllowListEndsWithDenyEverything) {
  const Rules rules = ParseOrFail("allow *.corp.test 443\r\nallow 127.0.0.0/8\r\ndeny *\r\n");
  EXPECT_TRUE(rules.Allows(Name("git.corp.test", 443)));
  EXPECT_FALSE(rules.Allows(Name("git.corp.test", 22)));
  EXPECT_TRUE(rules.Allows(Ip("127.255.0.1", 22)));
  EXPECT_FALSE(rules.Allows(Ip("::1", 22)));
  EXPECT_FALSE(rules.Allows(Name("elsewhere.test", 443)));
}

TEST(RulesTest, NoRulesAllowEverything) {
  // A comment, an empty line and one of blanks give no rule, and that is not an error.
  const Rules rules = ParseOrFail("# nothing yet\n\n   \n");
  EXPECT_EQ(rules.FirstMatch(Ip("10.0.0.1", 80)), nullptr);
  EXPECT_TRUE(rules.Allows(Name("example.com", 80)));
}

TEST(RulesTest, BadRulesAreRefusedWithTheirLineNumber) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  constexpr auto kCases = std::to_array<Case>({
      {"permit *", R"(line 1: "permit" is not an action: expected allow or deny)"},
      {"Allow *", R"(line 1: "Allow" is not an action: expected allow or deny)"},
      {"# comment\n\nallow", "line 3: a destination is missing after allow"},
      {"deny * 80 extra", R"(line 1: "extra" follows the port list: expected the end of the line)"},
      {"deny * 80 # web", R"(line 1: "#" follows the port list: expected the end of the line)"},
      {"allow *\r\ndeny 10.0.0.0/33\r\n",
       R"(line 2: "10.0.0.0/33" is not a destination: the prefix length of an IPv4 network is 0 to 32)"},
      {"deny ::/129", R"(line 1: "::/129" is not a destination: the prefix length of an IPv6 network is 0 to 128)"},
      {"deny 10.0.0.0/", R"(line 1: "10.0.0.0/" is not a destination: the prefix length)"},
      {"deny 10.0.0.0/+8", R"(line 1: "10.0.0.0/+8" is not a destination: the prefix length)"},
      {"deny 999.1.1.1", R"(line 1: "999.1.1.1" is not a destination: expected *, an IP address)"},
      {"deny 10.0.0.0/8/8", R"(line 1: "10.0.0.0/8/8" is not a destination: the prefix length)"},
      {"deny example.com/8", R"(line 1: "example.com/8" is not a destination)"},
      {"deny foo..com", R"(line 1: "foo..com" is not a destination)"},
      {"deny *example.com", R"(line 1: "*example.com" is not a destination)"},
      {"deny www.*.com", R"(line 1: "www.*.com" is not a destination)"},
      {"deny *.", R"(line 1: "*." is not a destination)"},
      {"deny **", R"(line 1: "**" is not a destination)"},
      {"deny * 80,,443", R"(line 1: "80,,443" is not a port list: an item between commas is empty)"},
      {"deny * 80,", R"(line 1: "80," is not a port list: an item between commas is empty)"},
      {"deny * 65536", R"(line 1: "65536" is not a port list: "65536" is not a port (0 to 65535))"},
      {"deny * http", R"(line 1: "http" is not a port list: "http" is not a port)"},
      {"deny * -80", R"(line 1: "-80" is not a port list: "-80" is not a port)"},
      {"deny * 80-", R"(line 1: "80-" is not a port list: "80-" is not a port)"},
      {"deny * 1-2-3", R"(line 1: "1-2-3" is not a port list: "1-2-3" is not a port)"},
      {"deny * 8080-80", R"(line 1: "8080-80" is not a port list: the range "8080-80" ends before it starts)"},
  });
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const auto rules = Rules::Parse(kCases[i].text);
    // An ASSERT, because error() must not be called on rules that parsed; a wrong message is an
    // EXPECT and lets the other cases run.
    ASSERT_FALSE(rules.has_value()) << "case " << i;
    EXPECT_TRUE(rules.error().starts_with(kCases[i].error)) << "case " << i << ": " << rules.error();
  }
}

}  // namespace
}  // namespace quorvan::acl
