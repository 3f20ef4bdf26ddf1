// HandleRequest over the real configure and reset code, on the tests' fake
// platform and filter engine. An input is the messages of two client
// connections, separated by 0x1E bytes, served as the pipe server serves them
// (a message that starts with 0x1F comes on the second connection), then
// both clients leave. Every reply, command line, route left and state is
// checked as it comes; a failed check aborts.
#include <json.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "dnsguard/dns_block.h"
#include "dnsguard/dns_block_filters.h"
#include "fake_filter_engine.h"
#include "fake_routing_platform.h"
#include "memory_journal_store.h"
#include "netinfo/ipv4_text.h"
#include "route_model.h"
#include "routing/configure_routing.h"
#include "routing/journaled_routing_platform.h"
#include "routing/reset_routing.h"
#include "routing/route_commands.h"
#include "routing/route_journal.h"
#include "service/command_dispatch.h"
#include "service/command_handler.h"
#include "service/command_parser.h"
#include "service/request_handler.h"

namespace trelvis::fuzzing {
namespace {

using testing::FakeFilterEngine;
using testing::FakeRoutingPlatform;
using testing::MemoryJournalStore;

constexpr char kMessageSeparator = '\x1e';
constexpr char kSecondConnectionMark = '\x1f';
// Bounds the work for one input; messages beyond the eighth are not served.
constexpr std::size_t kMaxMessages = 8;
// The position in this array is the index ServeConnections uses, so an unmarked message goes to
// connection 1 and a marked one to connection 2.
constexpr std::array<ConnectionId, 2> kConnections = {1, 2};

// The detail is a view that need not end in a zero byte, so it is printed with an explicit length.
// The abort is what makes the fuzzer record the input as a crash.
[[noreturn]] void Fail(const std::string& what, std::string_view detail) {
  std::fprintf(stderr, "check failed: %s\n%.*s\n", what.c_str(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The arguments are evaluated even when the check holds, so a detail must be valid to compute in
// that case too.
void Check(bool holds, const std::string& what, std::string_view detail = {}) {
  if (!holds) Fail(what, detail);
}

// The routing port of the service, on fakes; the monitor is only a flag.
class FakeMachineRouting final : public RoutingPort {
 public:
  FakeMachineRouting() {
    // Each TAP adapter is given two different numbers, 12 and 22 or 13 and 23. CheckDnsBlock looks
    // at the IPv4 and the IPv6 interface index separately, so taking one for the other shows.
    platform.adapters.adapters = {{u"Ethernet", 4, {u"192.168.1.1"}, {{{192, 168, 1, 20}, 24}}, 4},
                                  {u"zeq-route-tap0", 12, {}, {{{10, 0, 85, 2}, 24}}, 22},
                                  {u"zeq-route-tap1", 13, {u"10.0.86.1"}, {{{10, 0, 86, 2}, 24}}, 23}};
    platform.forwardTable = {{{0, 0, 0, 0}, {192, 168, 1, 1}, 4, 25}};
    platform.resolution.addresses = {{AddressFamily::kIpv4, 0, u"203.0.113.7"}};
  }

  // A proxy given as an address resolves to it, any other to 203.0.113.7.
  std::int32_t ConfigureRouting(RoutingState& state, const char* proxyIp, const char* tapDeviceName,
                                const char* tapDeviceGatewayIp) override {
    // A proxy text that does not convert to UTF-16 counts as empty, which is no address. The
    // resolution is set anew on each call, so the proxy of an earlier request does not linger.
    const auto address = ParseDottedIpv4(Utf8ToUtf16(proxyIp).value_or(u""));
    platform.resolution.addresses = {{AddressFamily::kIpv4, 0, address ? DottedText(*address) : u"203.0.113.7"}};
    // The qualification is needed, since the plain name would find this member function. The call
    // is given the journaled platform and not the fake one beneath it, so the route changes pass
    // through the journal that CheckJournal reads.
    return trelvis::ConfigureRouting(state, journaled, block, proxyIp, tapDeviceName, tapDeviceGatewayIp);
  }
  std::int32_t ResetRouting(RoutingState& state) override { return trelvis::ResetRouting(state, journaled, block); }
  // The flag is compared with the routing state after each message and once more at the end.
  void StartAddressMonitor(RoutingState&) override { monitorRunning = true; }
  void StopAddressMonitor(RoutingState&) override { monitorRunning = false; }

  // The order of these members matters: journal refers to journalStore, journaled to platform and
  // journal, and block to engine and platform. Members are built in this order and destroyed in
  // reverse, so each one must come after those it refers to.
  FakeRoutingPlatform platform;
  MemoryJournalStore journalStore;
  RouteJournal journal{journalStore};
  JournaledRoutingPlatform journaled{platform, journal};
  FakeFilterEngine engine;
  DnsBlock block{engine, platform};
  bool monitorRunning = false;
};

// A recorded command fits a form when it has the form's argument count and
// each argument starts with the form's text before its placeholder.
bool FitsForm(std::string_view program, const std::vector<std::string>& arguments, const CommandForm& form) {
  if (program != Utf16ToUtf8(form.program)) return false;
  // The form's text is split by the same function as the command, so the two counts can be
  // compared. A value that falls apart into two arguments makes the command longer than its form
  // and is caught here.
  const std::vector<std::string> expected = SplitArguments(Utf16ToUtf8(form.format));
  if (arguments.size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& pattern = expected[i];
    // Only the text before the first placeholder is compared. A pattern such as x=%s takes any
    // argument that starts with x=, and one that begins with its placeholder takes any argument at
    // all.
    const std::size_t placeholder = pattern.find('%');
    if (placeholder == std::string::npos) {
      if (arguments[i] != pattern) return false;
    } else if (arguments[i].compare(0, placeholder, pattern, 0, placeholder) != 0) {
      return false;
    }
  }
  return true;
}

void CheckCommandLines(const std::vector<std::string>& commands) {
  // Every command the routing code may run needs its form in this list; a new form that is not
  // added here fails the check as soon as it is used.
  static const std::array kForms = {
      kAddSplitRoute,     kSetSplitRoute,   kAddIpv6Route,     kSetIpv6Route,    kChangeRoute,
      kAddProxyHostRoute, kAddNetworkRoute, kDeleteSplitRoute, kDeleteIpv6Route, kDeleteRoute,
  };
  for (const std::string& command : commands) {
    // The program is the text up to the first space. Without a space it is the whole command and
    // the arguments are empty; that case is handled apart below because npos + 1 wraps to 0 and
    // would take the program itself as an argument.
    const std::size_t space = command.find(' ');
    const std::string_view program = std::string_view(command).substr(0, space);
    const auto arguments =
        SplitArguments(space == std::string::npos ? "" : std::string_view(command).substr(space + 1));
    bool fits = false;
    for (const CommandForm& form : kForms) fits = fits || FitsForm(program, arguments, form);
    Check(fits, "a route command does not split into its form's arguments", command);
  }
}

bool IsValidUtf8(std::string_view text) {
  // Steps over one sequence at a time and stops at the first invalid one. An empty text is valid.
  while (!text.empty()) {
    const Utf8Sequence sequence = NextUtf8Sequence(text);
    if (!sequence.valid) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

using JsonTree = std::unique_ptr<json_value, decltype(&json_value_free)>;

// Looks at one position instead of searching by name, so the order of the members is checked as
// well. The value must be an object, since u.object is read without a test. A null result covers a
// missing member, another name and another type alike.
const json_value* Member(const json_value& object, std::size_t index, std::string_view name, json_type type) {
  if (index >= object.u.object.length) return nullptr;
  const json_object_entry& entry = object.u.object.values[index];
  if (std::string_view(entry.name, entry.name_length) != name || entry.value->type != type) {
    return nullptr;
  }
  return entry.value;
}

// One line of valid JSON: {"action":..., "statusCode": 0|1, "errorMessage": "",
// "connectionStatus":0 }, echoing the action whenever it is valid UTF-8 and fits.
void CheckReply(std::string_view reply, std::string_view action) {
  constexpr std::string_view kPrefix = "{\"action\":\"";
  constexpr std::string_view kSuffix = ", \"errorMessage\": \"\", \"connectionStatus\":0 }";
  // The size and the raw text are checked before the JSON is parsed, because the parser would
  // accept other spacing and line breaks that the fixed prefix and suffix rule out.
  Check(reply.size() <= kPipeMessageCapacity, "the reply is longer than a message", reply);
  Check(reply.find_first_of("\r\n") == std::string_view::npos, "the reply is not one line", reply);
  Check(IsValidUtf8(reply), "the reply is not valid UTF-8", reply);
  Check(reply.starts_with(kPrefix) && reply.ends_with(kSuffix), "the reply's shape", reply);

  json_settings settings{};
  // A failed parse gives null, which the next check reports; otherwise the tree is freed on
  // leaving the function.
  const JsonTree tree(json_parse_ex(&settings, reply.data(), reply.size(), nullptr), &json_value_free);
  // Exactly four members are required, so an action whose quotes were not escaped cannot slip in a
  // member of its own.
  Check(tree && tree->type == json_object && tree->u.object.length == 4, "the reply's JSON", reply);
  const json_value* echoed = Member(*tree, 0, "action", json_string);
  const json_value* status = Member(*tree, 1, "statusCode", json_integer);
  const json_value* message = Member(*tree, 2, "errorMessage", json_string);
  const json_value* connection = Member(*tree, 3, "connectionStatus", json_integer);
  Check(echoed && status && message && connection, "the reply's members", reply);
  Check(status->u.integer == 0 || status->u.integer == 1, "statusCode is 0 or 1", reply);
  Check(message->u.string.length == 0 && connection->u.integer == 0, "the fixed members", reply);
  // Escaped, the longest action (127 control characters) would not fit.
  if (IsValidUtf8(action) && action.size() <= 64) {
    // The JSON parser has undone the escaping by now, so this compares with the action's plain
    // text. The length is given explicitly, so a zero byte inside would not cut the comparison
    // short.
    Check(std::string_view(echoed->u.string.ptr, echoed->u.string.length) == action, "the reply echoes the action",
          reply);
  }
}

// Compares field by field, since a memcmp of the whole struct would include padding with no
// defined value. The arrays are compared to their full size, so old text left behind a terminating
// zero counts as not zero.
bool IsZero(const RoutingState& state) {
  const RoutingState zero{};
  return std::memcmp(state.tapName, zero.tapName, sizeof zero.tapName) == 0 &&
         std::memcmp(state.tapGateway, zero.tapGateway, sizeof zero.tapGateway) == 0 &&
         std::memcmp(state.proxyAddress, zero.proxyAddress, sizeof zero.proxyAddress) == 0 &&
         std::memcmp(state.previousGateway, zero.previousGateway, sizeof zero.previousGateway) == 0 &&
         state.tapIfIndex == 0 && state.previousIfIndex == 0 && state.monitor == nullptr && state.closeConnection == 0;
}

// A DNS query on the given layer and protocol is blocked on every interface
// but ifIndex: a port 53 block is outweighed only by a permit for ifIndex.
bool OnlyInterfaceGetsDns(const std::map<std::uint64_t, FilterDefinition>& filters, const Guid& layer,
                          std::uint8_t protocol, std::uint32_t ifIndex) {
  // The conditions must match this list exactly and in this order, so a block narrowed by a
  // further condition does not count.
  const std::vector<FilterCondition> port53 = {{kConditionIpProtocol, protocol},
                                               {kConditionIpRemotePort, std::uint16_t{53}}};
  std::uint64_t blockWeight = 0;
  bool blocked = false;
  for (const auto& [id, filter] : filters) {
    if (filter.layer == layer && filter.action == FilterAction::kBlock && filter.conditions == port53) {
      blocked = true;
      // The heaviest matching block decides what a permit has to outweigh, whatever order the
      // filters come in.
      blockWeight = std::max(blockWeight, filter.weight);
    }
  }
  bool permitted = false;
  for (const auto& [id, filter] : filters) {
    // A permit of equal weight does not count as outweighing: against a block of weight 10 a
    // permit needs at least 11. Lighter permits are skipped.
    if (filter.layer != layer || filter.action != FilterAction::kPermit || filter.weight <= blockWeight) continue;
    // One heavier permit with other conditions is enough to fail, even beside the right one,
    // because it could let DNS out on another interface.
    if (filter.conditions != std::vector<FilterCondition>{{kConditionInterfaceIndex, ifIndex}}) return false;
    permitted = true;
  }
  return blocked && permitted;
}

void CheckDnsBlock(const FakeMachineRouting& routing, const RoutingState& state) {
  const auto& filters = routing.engine.liveFilters;
  if (!routing.block.IsInstalled()) {
    // With no block installed there must be no live filter at all, so filters left by a partly
    // failed installation show up here.
    Check(filters.empty(), "a DNS filter outlives its block");
    return;
  }
  // A first byte other than zero in proxyAddress is the sign used throughout these checks that a
  // configuration stands.
  Check(state.proxyAddress[0] != 0, "a DNS block is left without a configuration");
  const auto& adapters = routing.platform.adapters.adapters;
  const auto tap = std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& adapter) {
    return adapter.friendlyName == FieldText(state.tapName);
  });
  // This has to come before the loop, which dereferences tap.
  Check(tap != adapters.end(), "a DNS block is installed for an unknown adapter");
  // DNS runs over UDP (17) and TCP (6), so both protocols have to be confined on the IPv4 and the
  // IPv6 layer: four checks in all.
  for (const std::uint8_t protocol : {std::uint8_t{17}, std::uint8_t{6}}) {
    Check(OnlyInterfaceGetsDns(filters, kLayerAleAuthConnectV4, protocol, tap->ipv4IfIndex),
          "IPv4 DNS is not confined to the TAP adapter");
    Check(OnlyInterfaceGetsDns(filters, kLayerAleAuthConnectV6, protocol, tap->ipv6IfIndex),
          "IPv6 DNS is not confined to the TAP adapter");
  }
}

// Everything one input acts on, built afresh for each input so that none depends on an earlier
// one. The channel refers to state and routing, which must therefore be declared before it.
struct Machine {
  RoutingState state{};
  FakeMachineRouting routing;
  CommandChannel channel{state, routing};
  RouteModel routes;
};

// The journal as stored reads back without a problem as what the service
// holds; it undoes every route that stands, and it is gone with the record.
void CheckJournal(const Machine& machine) {
  const FakeMachineRouting& routing = machine.routing;
  const std::vector<JournalEntry> entries = routing.journal.Entries();
  if (IsZero(machine.state)) {
    // Both the entries in memory and the stored text must be gone, since a leftover in either
    // would name routes the record no longer knows.
    Check(entries.empty() && !routing.journalStore.contents, "a journal is left with a zero record");
  }
  if (!routing.journalStore.contents) {
    // Entries held in memory alone would be lost if the service stopped, and with them the way to
    // undo their routes.
    Check(entries.empty(), "journal entries that are not stored");
    return;
  }
  const std::string& stored = *routing.journalStore.contents;
  const JournalReading reading = ReadJournalText(stored);
  Check(reading.problems.empty() && reading.entries == entries, "the stored journal does not read back", stored);
  // The check goes one way only: each standing route needs its delete in the journal, but the
  // journal may hold entries for routes that do not stand.
  for (const std::string& undo : machine.routes.Deletes()) {
    const bool journaled = std::any_of(entries.begin(), entries.end(), [&](const JournalEntry& entry) {
      // Program and arguments are joined with one space to give the same text as a command line in
      // the route model.
      return Utf16ToUtf8(entry.program) + " " + Utf16ToUtf8(entry.arguments) == undo;
    });
    Check(journaled, "a route stands whose delete is not journaled", undo);
  }
}

// Checks the commands of one call and follows the routes they leave.
void FollowCommands(Machine& machine) {
  // The commands are checked for form before the model applies them in the order they ran. They
  // are then cleared, so that the next call is judged by its own commands; Disconnect relies on
  // starting with an empty list.
  CheckCommandLines(machine.routing.platform.commands);
  for (const std::string& command : machine.routing.platform.commands) machine.routes.Apply(command);
  machine.routing.platform.commands.clear();
  const auto left = machine.routes.NotNamedBy(machine.state, machine.routing.platform.ipv6LoopbackIndex);
  // The detail is computed even when nothing is left, so front is called only on a list that has
  // an element.
  Check(left.empty(), "a route is left that the record does not name", left.empty() ? "" : left.front());
  CheckJournal(machine);
}

// One request message as the pipe server hands it on: its text up to the
// first zero byte. False when the handler ended the connection.
bool ServeMessage(Machine& machine, ConnectionId connection, std::string_view message) {
  // One byte longer than the largest message and filled with zeros, so even a message of full
  // capacity ends in a zero byte and the strlen below stays in range. ServeConnections has already
  // turned away anything longer.
  std::array<char, kPipeMessageCapacity + 1> request{};
  std::memcpy(request.data(), message.data(), message.size());
  std::array<char, kPipeMessageCapacity> reply{};
  // Goes in as the room in the reply buffer and comes back as the length of the reply.
  std::uint64_t replyLength = reply.size();
  const std::int32_t keep = HandleRequest(request.data(), static_cast<std::uint32_t>(message.size()), reply.data(),
                                          &replyLength, &machine.channel, connection);
  // These checks come before the look at keep, so they also cover a request on which the handler
  // ended the connection. Only the reply is left unchecked then.
  FollowCommands(machine);
  CheckDnsBlock(machine.routing, machine.state);
  Check(machine.routing.monitorRunning == (machine.state.proxyAddress[0] != 0),
        "the monitor does not run exactly while a configuration stands");
  Check(machine.state.closeConnection == 0, "closeConnection is left set");
  if (keep == 0) return false;
  // Must come before CheckReply, whose view of the reply would otherwise reach past the array.
  Check(replyLength <= reply.size(), "the reply length is past the buffer");
  // The action to expect in the reply is found by parsing the same request text once more.
  const ParsedRequest parsed = ParseCommandRequest({request.data(), std::strlen(request.data())});
  CheckReply({reply.data(), static_cast<std::size_t>(replyLength)}, RequestText(parsed.request.action));
  return true;
}

void Disconnect(Machine& machine, ConnectionId connection) {
  // Noted before the call, since the handler may clear both the configuration and its owner.
  const bool leftInPlace = machine.state.proxyAddress[0] != 0 && machine.channel.routingOwner != connection;
  // A null request of length zero tells the handler that this connection has ended, and no reply
  // is wanted.
  HandleRequest(nullptr, 0, nullptr, nullptr, &machine.channel, connection);
  // The commands are looked at before FollowCommands clears them. When the configuration belongs
  // to the other connection, or has no owner, this one must leave without touching a route.
  Check(!leftInPlace || machine.routing.platform.commands.empty(),
        "the end of a connection that did not configure ran commands");
  FollowCommands(machine);
}

void ServeConnections(std::string_view input) {
  Machine machine;
  std::array<bool, kConnections.size()> open = {true, true};
  for (std::size_t served = 0; served < kMaxMessages; ++served) {
    // Without a separator find gives npos and substr takes all that is left, so the last message
    // needs none.
    const std::size_t end = input.find(kMessageSeparator);
    std::string_view message = input.substr(0, end);
    const std::size_t index = message.starts_with(kSecondConnectionMark) ? 1 : 0;
    // The mark is removed before the size is checked, so a message that is only the mark counts as
    // empty. The bytes A, 0x1E, 0x1F, B serve A on the first connection and B on the second.
    if (index == 1) message.remove_prefix(1);
    // An empty or over-long message fails the read, as does the client leaving.
    const bool readFails = message.empty() || message.size() > kPipeMessageCapacity;
    // One failed read ends the serving for both connections; the messages behind it are dropped
    // and the clients still open then leave.
    if (readFails) break;
    // A message for a connection the handler has ended is skipped, but still counts towards
    // kMaxMessages.
    if (open[index] && !ServeMessage(machine, kConnections[index], message)) open[index] = false;
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  // The first connection leaves before the second. One that the handler ended is not disconnected
  // again.
  for (std::size_t i = 0; i < kConnections.size(); ++i) {
    if (open[i]) Disconnect(machine, kConnections[i]);
  }
  // A connection the handler ended left nothing configured, so this holds too.
  Check(IsZero(machine.state), "the state is not zero after the disconnects");
  // The model is asked separately from the state, because a zeroed record says nothing about
  // routes whose deletes never ran.
  Check(machine.routes.Empty(), "a route outlives the disconnects");
  Check(!machine.routing.block.IsInstalled(), "the DNS block outlives the disconnects");
  Check(!machine.routing.monitorRunning, "a monitor runs after the disconnects");
}

}  // namespace
}  // namespace trelvis::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes are passed on as a view without a copy, so zero bytes inside a message reach
  // ServeMessage as they are.
  trelvis::fuzzing::ServeConnections({reinterpret_cast<const char*>(data), size});
  return 0;
}
