// The route journal: what a configuration leaves in it, what the reset and
// a replacing configuration take out, and how strictly a journal left by an
// earlier run is read before its deletes run.
#include "routing/route_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/text.h"
#include "debug_output_capture.h"
#include "memory_journal_store.h"
#include "routing/journal_recovery.h"
#include "routing/journaled_routing_platform.h"
#include "routing/reset_routing.h"
#include "routing_fixture.h"

namespace trelvis {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The first line of each journal, number included: recovery refuses a journal whose header ends in
// 2 even if the lines below it are valid.
constexpr char kHeader[] = "zeqTrelvis route journal 1\n";

// Splits a journal into lines without their newlines, header first; no journal gives no lines. The
// text must end in a newline, because the loop steps past one after each line.
std::vector<std::string> Lines(const std::optional<std::string>& journal) {
  std::vector<std::string> lines;
  if (!journal) return lines;
  std::string_view text = *journal;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The journal as it stood when each command was run.
class JournalWatchingPlatform final : public RoutingPlatform {
 public:
  // Keeps references only, so the fake and the store must outlive this object.
  JournalWatchingPlatform(testing::FakeRoutingPlatform& fake, testing::MemoryJournalStore& store)
      : fake_(fake), store_(store) {}
  std::uint32_t ListAdapters(AdapterQuery query, std::uint32_t& size,
                             std::vector<Adapter>& adapters) override {
    return fake_.ListAdapters(query, size, adapters);
  }
  std::int32_t RunCommand(std::u16string_view program, std::u16string_view arguments) override {
    // Taken before the command is passed on, so a journal written only after the run would show up
    // as missing its entry. No journal is recorded as an empty text.
    journalAtRun.push_back(store_.contents.value_or(""));
    return fake_.RunCommand(program, arguments);
  }
  std::uint32_t ReadForwardTable(std::vector<ForwardRow>& rows) override {
    return fake_.ReadForwardTable(rows);
  }
  std::uint32_t Ipv6LoopbackInterfaceIndex() override { return fake_.Ipv6LoopbackInterfaceIndex(); }
  Resolution Resolve(const std::string& host) override { return fake_.Resolve(host); }

  // One snapshot per command, in order: as long as commands reach the fake through this wrapper
  // alone and its list is not cleared, index i here belongs to command i there.
  std::vector<std::string> journalAtRun;

 private:
  testing::FakeRoutingPlatform& fake_;
  testing::MemoryJournalStore& store_;
};

// Puts the real journaling between the configuration and the fake: a command goes to journaled_,
// which stores its undo through journal_ in store_, then to watching_, which takes a snapshot, and
// finally to platform_, which records it.
class RouteJournalTest : public testing::RoutingFixture {
 protected:
  RouteJournalTest() {
    platform_.adapters.adapters.push_back({u"zeq-route-tap1", 13, {}, {{{10, 0, 86, 2}, 24}}, 23});
  }

  // The proxy is passed as a host name and its address comes from the fake resolution, so each
  // call can move the proxy to another address. An empty device name still ends up with
  // zeq-route-tap0, although two TAP adapters exist.
  std::int32_t ConfigureJournaled(const char16_t* proxy = u"203.0.113.7",
                                  const char* tapDeviceName = "") {
    platform_.resolution.addresses = {{AddressFamily::kIpv4, 0, proxy}};
    return ConfigureRouting(state_, journaled_, block_, "proxy.example", tapDeviceName, "");
  }
  std::int32_t ResetJournaled() { return ResetRouting(state_, journaled_, block_); }

  // The commands run since the list had the given length; it spares a test from clearing the list,
  // which would break its match with the snapshots.
  std::vector<std::string> RunsAfter(std::size_t earlier) const {
    return {platform_.commands.begin() + static_cast<std::ptrdiff_t>(earlier),
            platform_.commands.end()};
  }

  // The order of these four members matters: they are constructed from top to bottom, and each of
  // the later ones is handed references to earlier ones.
  testing::MemoryJournalStore store_;
  JournalWatchingPlatform watching_{platform_, store_};
  RouteJournal journal_{store_};
  JournaledRoutingPlatform journaled_{watching_, journal_};
};

TEST_F(RouteJournalTest, EachAddIsJournaledBeforeItRunsAndTheJournalHoldsTheResetsDeletes) {
  // The refused change makes the configuration try a second command for the proxy's route, so 23
  // commands run for 22 routes and both forms of adding a route are covered.
  platform_.commandResults["route change 203.0.113.7 192.168.1.1 if 4"] = 1;
  ASSERT_EQ(ConfigureJournaled(), 0);
  const std::vector<std::string> adds = platform_.commands;
  ASSERT_EQ(adds.size(), 23u);
  // The delete that undoes each command was stored before it ran.
  for (std::size_t i = 0; i < adds.size(); ++i) {
    const auto undo = UndoOfCommand(Utf8ToUtf16(adds[i].substr(0, adds[i].find(' '))).value(),
                                    Utf8ToUtf16(adds[i].substr(adds[i].find(' ') + 1)).value());
    ASSERT_TRUE(undo) << adds[i];
    const std::string line = Utf16ToUtf8(undo->program) + " " + Utf16ToUtf8(undo->arguments);
    // The newlines on both sides demand a whole line, so an entry that merely begins with the same
    // text does not count. The first entry matches too, since the header ends in a newline.
    EXPECT_THAT(watching_.journalAtRun[i], HasSubstr("\n" + line + "\n")) << i;
  }

  std::vector<std::string> journaled = Lines(store_.contents);
  ASSERT_FALSE(journaled.empty());
  EXPECT_EQ(journaled.front() + "\n", kHeader);
  // Without the header, what remains must be the deletes alone, ready to compare with the reset's
  // commands.
  journaled.erase(journaled.begin());

  ASSERT_EQ(ResetJournaled(), 0);
  // Equal in content and order: the reset runs neither more nor fewer deletes than the journal
  // promised, and the doubled attempt at the proxy's route left a single entry.
  EXPECT_EQ(RunsAfter(adds.size()), journaled);
  // The journal is gone altogether, not merely empty; an empty one would count as damaged at the
  // next recovery.
  EXPECT_EQ(store_.contents, std::nullopt);
  EXPECT_THAT(journal_.Entries(), IsEmpty());
}

TEST_F(RouteJournalTest, JournalNamesOnlyTheRoutesThatStand) {
  ASSERT_EQ(ConfigureJournaled(u"203.0.113.7"), 0);
  // Moving the proxy replaces its host route, so the entry for the old address must go and the new
  // one appear exactly once.
  ASSERT_EQ(ConfigureJournaled(u"198.51.100.9"), 0);
  const auto lines = Lines(store_.contents);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "route delete 198.51.100.9"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "route delete 203.0.113.7"), 0);
  // The header and 22 deletes: replacing a configuration does not let the journal grow.
  EXPECT_EQ(lines.size(), 23u);

  // A delete that fails may leave its route: the entry stays until the reset.
  platform_.commandResults["netsh interface ipv4 delete route 0.0.0.0/1 interface=zeq-route-tap0"] =
      1;
  // Switching to the other adapter makes the configuration delete the routes of zeq-route-tap0,
  // and the first of those deletes is the one set to fail.
  ASSERT_EQ(ConfigureJournaled(u"198.51.100.9", "zeq-route-tap1"), 0);
  EXPECT_THAT(Lines(store_.contents),
              ::testing::Contains("netsh interface ipv4 delete route 0.0.0.0/1 "
                                  "interface=zeq-route-tap0"));

  // The reset leaves no journal, even where its deletes failed.
  platform_.commandResults["route delete 240.0.0.0/4"] = 1;
  ASSERT_EQ(ResetJournaled(), 0);
  EXPECT_EQ(store_.contents, std::nullopt);
  EXPECT_THAT(journal_.Entries(), IsEmpty());
}

TEST_F(RouteJournalTest, CommandIsNotRunWhenItsUndoCannotBeJournaled) {
  // Calls the journaling platform directly, because these commands include some that a
  // configuration would not produce.
  const auto run = [&](std::u16string_view program, std::u16string_view arguments) {
    return journaled_.RunCommand(program, arguments);
  };
  ::testing::internal::CaptureStderr();
  store_.writable = false;
  // The -1 comes from the journaling itself; the command never reaches the platform, since a route
  // without a stored undo could not be taken back after a crash.
  EXPECT_EQ(run(u"route", u"change 10.0.0.0/8 192.168.1.1 if 4"), -1);
  store_.writable = true;
  // No delete the journal would hold undoes these.
  EXPECT_EQ(run(u"route", u"change 0.0.0.0 192.168.1.1 if 4"), -1);
  EXPECT_EQ(run(u"route", u"add 10.0.0.0 mask 255.0.0.0 192.168.1.1"), -1);
  EXPECT_EQ(run(u"netsh",
                u"interface ipv4 add route 8.8.8.0/24 nexthop=192.168.1.1 "
                u"interface=\"4\" metric=0 store=active"),
            -1);
  const std::string records = ::testing::internal::GetCapturedStderr();
  // Checked before the delete below, which does reach the platform: four refusals, no command run
  // and no journal left.
  EXPECT_THAT(platform_.commands, IsEmpty());
  EXPECT_EQ(store_.contents, std::nullopt);
  // The records can be read back only in builds that print debug lines to stderr; the checks above
  // hold in either case.
  if (testing::kDebugLinesOnStderr) {
    EXPECT_THAT(records, HasSubstr("route command not run: the route journal memory could not be "
                                   "written: route change 10.0.0.0/8 192.168.1.1 if 4\n"));
    EXPECT_THAT(records, HasSubstr("route command not run: the route journal has no undo for it: "
                                   "route change 0.0.0.0 192.168.1.1 if 4\n"));
  }
  // Deletes run unjournaled: they add nothing to undo.
  EXPECT_EQ(run(u"route", u"delete 10.0.0.0/8"), 0);
  EXPECT_THAT(platform_.commands, ElementsAre("route delete 10.0.0.0/8"));
}

// A valid entry with its newline included, so it can be joined directly to the header or to
// another line.
constexpr char kProxyDelete[] = "route delete 192.0.2.10\n";

// A line that recovery must refuse, with the reason, which is used only to label a failing case.
struct HostileLine {
  const char* line;  // without its newline
  const char* why;
};

// Each follows one valid line; only that line may run.
constexpr auto kHostileLines = std::to_array<HostileLine>({
    {"route delete 0.0.0.0", "would take the default route"},
    {"route delete 127.0.0.1", "loopback is never a proxy"},
    {"route delete 224.0.0.5", "multicast is never a proxy"},
    {"route delete 255.255.255.255", "broadcast"},
    {"route delete 8.8.8.0/24", "no special network"},
    {"route delete 0.0.0.0/0", "no special network"},
    {"route delete 010.0.0.1", "not the dotted form the service prints"},
    {"route delete 192.0.2.10 mask 255.255.255.255", "extra arguments"},
    {"route delete 10.0.0.0/8 & calc.exe", "command injection"},
    {"route delete 10.0.0.0/8;rm -rf /", "command injection"},
    {"route delete 10.0.0.0/8\r", "carriage return"},
    {"route delete  10.0.0.0/8", "two spaces"},
    {"route delete 10.0.0.0/8 ", "trailing space"},
    {"route add 10.0.0.0/8 192.0.2.1", "an add"},
    {"route change 10.0.0.0/8 192.0.2.1 if 4", "a change"},
    {"cmd.exe /c route delete 10.0.0.0/8", "another program"},
    {"route.exe delete 10.0.0.0/8", "another program name"},
    {"netsh interface ipv4 delete route 0.0.0.0/0 interface=Ethernet", "not a half-default"},
    {"netsh interface ipv4 delete route 0.0.0.0/1 interface=Wi Fi", "name with a space"},
    {"netsh interface ipv4 delete route 0.0.0.0/1 interface=\"tap\"", "quoted name"},
    {"netsh interface ipv4 delete route 0.0.0.0/1 interface=tap\x01", "control character"},
    {"netsh interface ipv4 delete route 0.0.0.0/1 interface="
     "a123456789b123456789c123456789d123456789e123456789f123456789g12345",
     "name over 64 units"},
    {"netsh interface ipv4 delete route 0.0.0.0/1 interface=tap\xff", "invalid UTF-8"},
    {"netsh interface ipv6 delete route ::/0 interface=1", "not a captured prefix"},
    {"netsh interface ipv6 delete route fc00::/7 interface=01", "leading zero"},
    {"netsh interface ipv6 delete route fc00::/7 interface=-0", "negative zero"},
    {"netsh interface ipv6 delete route fc00::/7 interface=2147483648", "past 32 bits"},
    {"netsh interface ipv6 delete route fc00::/7 interface=1 store=persistent", "extra argument"},
    {"netsh interface ipv4 add route 0.0.0.0/1 nexthop=10.0.85.1 interface=tap metric=0 "
     "store=active",
     "an add"},
    {"netsh advfirewall reset", "another command"},
    {"", "empty line"},
    {"route delete 192.0.2.10", "repeats the first line"},
});

// Recovery works on the fake platform and the store directly, without the journaling wrapper, so
// the commands seen are exactly the deletes it took from the journal.
class JournalRecoveryTest : public testing::RoutingFixture {
 protected:
  // The commands run and the records written for a journal left behind.
  std::string Recover(std::string journal) {
    store_.contents = std::move(journal);
    ::testing::internal::CaptureStderr();
    UndoJournalLeftBehind(platform_, store_);
    return ::testing::internal::GetCapturedStderr();
  }

  testing::MemoryJournalStore store_;
};

// An interface of -1 is accepted, because the reset itself writes it when there is no IPv6
// loopback interface.
TEST_F(JournalRecoveryTest, JournalAsWrittenIsUndoneAndRemoved) {
  const std::string journal = std::string(kHeader) +
                              "netsh interface ipv4 delete route 0.0.0.0/1 interface=tap-1\n"
                              "netsh interface ipv6 delete route 2000::/4 interface=-1\n" +
                              kProxyDelete + "route delete 240.0.0.0/4\n";
  const std::string records = Recover(journal);
  EXPECT_THAT(platform_.commands,
              ElementsAre("netsh interface ipv4 delete route 0.0.0.0/1 interface=tap-1",
                          "netsh interface ipv6 delete route 2000::/4 interface=-1",
                          "route delete 192.0.2.10", "route delete 240.0.0.0/4"));
  EXPECT_EQ(store_.contents, std::nullopt);
  EXPECT_EQ(store_.setAside, std::nullopt);
  if (testing::kDebugLinesOnStderr) {
    EXPECT_THAT(records, HasSubstr("route journal memory left by a run that ended without a "
                                   "reset: undoing its routes\n"));
    EXPECT_THAT(records, HasSubstr("undo: route delete 192.0.2.10: result 0\n"));
    EXPECT_THAT(records, ::testing::Not(HasSubstr("damaged")));
  }
}

TEST_F(JournalRecoveryTest, HostileLineIsSkippedAndTheJournalSetAside) {
  for (std::size_t i = 0; i < kHostileLines.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << kHostileLines[i].why);
    platform_.commands.clear();
    const std::string journal = std::string(kHeader) + kProxyDelete + kHostileLines[i].line + "\n";
    const std::string records = Recover(journal);
    EXPECT_THAT(platform_.commands, ElementsAre("route delete 192.0.2.10"));
    EXPECT_EQ(store_.contents, std::nullopt);
    // The copy set aside is the whole journal, the lines that ran included, not just the refused
    // one.
    EXPECT_EQ(store_.setAside, journal);
    if (testing::kDebugLinesOnStderr) {
      EXPECT_THAT(records, HasSubstr("route journal memory is damaged: line 3 "));
      EXPECT_THAT(records, HasSubstr("route journal memory set aside as memory.damaged\n"));
    }
  }
}

TEST_F(JournalRecoveryTest, DamagedJournalRunsOnlyItsWholeValidLines) {
  struct Case {
    std::string journal;
    std::vector<std::string> runs;
    const char* problem;
  };
  // Grown by valid lines until it passes the limit, so the refusal can come from the size alone;
  // unlike a journal with one bad line, this one runs nothing.
  std::string oversized = kHeader;
  while (oversized.size() <= kMaxJournalBytes) oversized += kProxyDelete;
  std::string tooMany = kHeader;
  for (int i = 1; i <= 65; ++i) tooMany += "route delete 192.0.2." + std::to_string(i) + "\n";
  // The size and header problems reject the whole journal, while a cut last line or too many
  // entries cost only the lines concerned. The first ten characters of the header are
  // "zeqTrelvis", a header cut short, and an empty text is a journal that exists without a header.
  const auto cases = std::to_array<Case>({
      // A cut line can name another address: 192.0.2.1 of 192.0.2.10.
      {std::string(kHeader) + "route delete 240.0.0.0/4\nroute delete 192.0.2.1",
       {"route delete 240.0.0.0/4"},
       "line 3 is cut off"},
      {std::string(kHeader, 10), {}, "no journal header"},
      {"", {}, "no journal header"},
      {std::string("zeqTrelvis route journal 2\n") + kProxyDelete, {}, "no journal header"},
      {kProxyDelete, {}, "no journal header"},
      {oversized, {}, "larger than 16384 bytes"},
      {tooMany, {}, "more than 64 entries"},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << cases[i].problem);
    platform_.commands.clear();
    const std::string records = Recover(cases[i].journal);
    // The journal with too many entries has to stay last: its empty list of runs is not compared,
    // and the first 64 of its 65 lines are counted instead.
    if (i + 1 == cases.size()) {
      EXPECT_EQ(platform_.commands.size(), 64u);
    } else {
      EXPECT_EQ(platform_.commands, cases[i].runs);
    }
    EXPECT_EQ(store_.contents, std::nullopt);
    EXPECT_TRUE(store_.setAside.has_value());
    if (testing::kDebugLinesOnStderr) {
      EXPECT_THAT(records, HasSubstr(std::string("is damaged: ") + cases[i].problem + "\n"));
    }
  }
}

TEST_F(JournalRecoveryTest, NoJournalRunsNothing) {
  // An empty journal still counts as a damaged one, whereas the reset of the store below leaves no
  // journal at all. Only the second situation is judged here.
  Recover("");
  platform_.commands.clear();
  store_.contents.reset();
  UndoJournalLeftBehind(platform_, store_);
  EXPECT_THAT(platform_.commands, IsEmpty());
}

}  // namespace
}  // namespace trelvis
