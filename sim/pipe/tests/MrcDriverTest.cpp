// The memory stage driver and the command pipe on the model, with each
// socket's branch work scripted. Checked against what the scripts produced
// and what the registers and physical memory hold, never against the
// firmware's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "pipe/MrcHarness.h"
#include "platform/DiscoveryList.h"

namespace sim::pipe {
namespace {

using Hub = std::vector<uint8_t>;

std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

Hub HubAt(const Outcome& o, int index) {
  const size_t at = 7 + size_t(index) * sillet::kHubRecordSize;
  return Hub(o.list.begin() + at, o.list.begin() + at + sillet::kHubRecordSize);
}

std::string Where(const Outcome& o) {
  std::string s;
  for (const CpuStatus& c : o.cpus) {
    s += "cpu " + std::to_string(c.cpu) + " state " + std::to_string(int(c.state)) + " at " +
         std::to_string(c.time / kMillisecond) + " ms" + (c.polling ? " polling" : "");
    for (const PollTarget& p : c.polled) s += " @" + std::to_string(p.address);
    s += "\n";
  }
  return s;
}

// Everything a clean run of the stage must show.
void ExpectCleanRun(const Scenario& sc, const Outcome& o) {
  ASSERT_EQ(o.run, RunOutcome::Finished) << Where(o);
  ASSERT_TRUE(o.returned);
  EXPECT_EQ(o.result, 0);
  EXPECT_TRUE(o.pipeViolations.empty()) << Lines(o.pipeViolations);
  EXPECT_EQ(o.modelViolations, "");
  EXPECT_EQ(o.list[0], sc.mode);
  for (int s = 0; s < sc.sockets; ++s) {
    EXPECT_EQ(o.pipeStart[s], 0u) << "socket " << s;
    if (s == sc.sbsp) continue;
    EXPECT_EQ(o.noEvict[s], 0u) << "socket " << s;
    const CpuStatus& c = o.cpus[s];
    EXPECT_EQ(c.state, CpuState::Halted) << "socket " << s;
  }
}

// Mode 2: the hubs are the SBSP's, then the PBSPs' in socket order, each
// byte for byte what its script produced; every PBSP's pipe carried the
// SBSP's Host, its MemSetup and the PBSP's hub record, exactly.
void ExpectPerSocketList(const Scenario& sc, const Outcome& o) {
  EXPECT_EQ(o.list[1], sc.sockets);  // every populated socket counts
  std::vector<int> order = {sc.sbsp};
  for (int s = 0; s < sc.sockets; ++s)
    if (s != sc.sbsp) order.push_back(s);
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(HubAt(o, int(i)), o.hubs.at(order[i])) << "hub " << i << " (socket " << order[i] << ")";
  }
  for (int i = int(order.size()); i < 4; ++i) EXPECT_EQ(HubAt(o, i), Hub(sillet::kHubRecordSize, 0));
  for (int s = 0; s < sc.sockets; ++s) {
    if (s == sc.sbsp) continue;
    const auto& p = o.packages.at(s);
    ASSERT_EQ(p.size(), 3u) << "socket " << s;
    EXPECT_EQ(p[0], o.sentHost) << "Host to socket " << s;
    EXPECT_EQ(p[1], o.sentSetup) << "MemSetup to socket " << s;
    EXPECT_EQ(p[2], o.hubs.at(s)) << "hub from socket " << s;
  }
}

TEST(MrcDriver, TwoSocketsWithEqualRendezvous) {
  Scenario sc;
  sc.sockets = 2;
  sc.scripts[0] = {{1, 3}, 30 * kMillisecond};
  sc.scripts[1] = {{1, 3}, 20 * kMillisecond};
  const Outcome o = RunMemoryStage(sc);
  ExpectCleanRun(sc, o);
  ExpectPerSocketList(sc, o);
  EXPECT_EQ(o.rendezvousServed[0], 2);
  EXPECT_EQ(o.rendezvousServed[1], 2);
  // The bus went to the BMC and came back once for the whole system.
  EXPECT_EQ(o.statusPort, (std::vector<uint8_t>{11, 14}));
  // Progress: the collection of socket 1's hub, then the end of the stage;
  // the start and the end in the SBSP's progress register, the collection
  // in socket 1's.
  EXPECT_EQ(o.progressTags, (std::vector<uint32_t>{0x4D496E35, 0x4D46696E}));
  EXPECT_EQ(o.progress[0], 0x004000BFu);
  EXPECT_EQ(o.progress[1], 0x80000000u);
}

// PBSPs with 0, 2 and 4 rendezvous: socket 1 finishes before the SBSP
// reaches its own; socket 3 asks for its second pair after the SBSP is done
// (served late). Across seeds the interleaving changes, never the result.
TEST(MrcDriver, FourSocketsWithDifferentRendezvousCounts) {
  for (uint64_t seed : {0ull, 1ull, 2ull}) {
    Scenario sc;
    sc.sockets = 4;
    sc.seed = seed;
    sc.scripts[0] = {{1, 3}, 40 * kMillisecond};
    sc.scripts[1] = {{}, 5 * kMillisecond};
    sc.scripts[2] = {{1, 3}, 30 * kMillisecond};
    sc.scripts[3] = {{1, 3, 1, 3}, 120 * kMillisecond};
    const Outcome o = RunMemoryStage(sc);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectCleanRun(sc, o);
    ExpectPerSocketList(sc, o);
    EXPECT_EQ(o.rendezvousServed[3], 4);
    // Whatever was lent, the firmware holds the SPD bus at the end.
    ASSERT_FALSE(o.statusPort.empty());
    EXPECT_EQ(o.statusPort.back(), 14);
  }
}

// One round can gather a hand-over and a take-back: the take-back wins, so
// a socket that goes on to read SPD data never finds the bus lent out.
TEST(MrcDriver, RequestsOneAndThreeInOneRound) {
  Scenario sc;
  sc.sockets = 3;
  // Socket 1 asks for the bus back while the SBSP asks to lend it.
  sc.scripts[0] = {{1, 3}, 60 * kMillisecond};
  sc.scripts[1] = {{1, 3}, 2 * kMillisecond};
  sc.scripts[2] = {{1, 3}, 60 * kMillisecond};
  const Outcome o = RunMemoryStage(sc);
  ExpectCleanRun(sc, o);
  ExpectPerSocketList(sc, o);
  EXPECT_EQ(o.statusPort.back(), 14);
}

TEST(MrcDriver, ModeOneAndModeTwoGiveTheSameHubs) {
  Scenario two;
  two.sockets = 4;
  two.scripts[0] = {{1, 3}, 10 * kMillisecond};
  two.scripts[2] = {{1, 3}, 10 * kMillisecond};
  Scenario one = two;
  one.mode = 1;
  const Outcome a = RunMemoryStage(two);
  const Outcome b = RunMemoryStage(one);
  ExpectCleanRun(two, a);
  ExpectCleanRun(one, b);
  // Mode 1 runs the other sockets first and its own last; the records are
  // the same bytes.
  std::multiset<Hub> ha, hb;
  for (int i = 0; i < 4; ++i) ha.insert(HubAt(a, i)), hb.insert(HubAt(b, i));
  EXPECT_EQ(ha, hb);
  EXPECT_EQ(a.list[1], b.list[1]);
  EXPECT_EQ(HubAt(b, 3), b.hubs.at(0));  // the SBSP's own, last
  // In mode 1 no PBSP runs memory code: no pipe traffic at all.
  for (const auto& [s, p] : b.packages) EXPECT_TRUE(p.empty()) << "socket " << s;
}

TEST(MrcDriver, SocketWithoutAWorkingBranch) {
  for (uint8_t mode : {uint8_t(2), uint8_t(1)}) {
    Scenario sc;
    sc.sockets = 3;
    sc.mode = mode;
    sc.scripts[1].status = 0x4016;
    const Outcome o = RunMemoryStage(sc);
    SCOPED_TRACE("mode " + std::to_string(mode));
    ExpectCleanRun(sc, o);
    if (mode == 2) {
      ExpectPerSocketList(sc, o);
    } else {
      // Mode 1 leaves the empty socket out and the next takes its record.
      EXPECT_EQ(o.list[1], 2);
      EXPECT_EQ(HubAt(o, 0), o.hubs.at(2));
      EXPECT_EQ(HubAt(o, 1), o.hubs.at(0));
      EXPECT_EQ(HubAt(o, 2), Hub(sillet::kHubRecordSize, 0));
    }
  }
}

// A hub record that does not come back whole is the socket's failure, not
// a socket whose branches worked: no size, or a size larger than a record.
TEST(MrcDriver, HubRecordNotReceivedIsReportedAsAFailedSocket) {
  for (int size : {0, int(sillet::kHubRecordSize) + 4}) {
    SCOPED_TRACE("size reply " + std::to_string(size));
    Scenario sc;
    sc.sockets = 3;
    sc.scripts[2].sizeReply = size;
    const Outcome o = RunMemoryStage(sc);
    ASSERT_EQ(o.run, RunOutcome::Finished) << Where(o);
    EXPECT_EQ(o.result, 0);  // the other sockets' memory still works
    EXPECT_EQ(o.list[1], 3);
    EXPECT_EQ(HubAt(o, 1), o.hubs.at(1));
    // Raw layout: hub id, branch count, status (u32), then the 4,825-byte
    // branch records with their id at +2 and status (u32) at +14.
    const Hub hub = HubAt(o, 2);
    auto u32At = [&hub](size_t at) { return uint32_t(hub[at] | hub[at + 1] << 8 | hub[at + 2] << 16 | hub[at + 3] << 24); };
    EXPECT_EQ(hub[0], 2);
    EXPECT_EQ(hub[1], 2);
    EXPECT_EQ(u32At(2), 0x4000u);
    for (int b = 0; b < 2; ++b) {
      const size_t at = 6 + size_t(b) * 4825;
      EXPECT_EQ(hub[at + 2], b);
      EXPECT_EQ(u32At(at + 14), 0x4000u) << "branch " << b;
    }
    for (int s = 1; s < 3; ++s) EXPECT_EQ(o.cpus[s].state, CpuState::Halted) << "socket " << s;
  }
}

// A mode other than 1 or 2 is replaced by the default, so no PBSP is left
// waiting in a pipe that nobody serves.
TEST(MrcDriver, InvalidInitModeRunsPerSocket) {
  for (uint8_t mode : {uint8_t(0), uint8_t(3), uint8_t(0xFF)}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Scenario sc;
    sc.sockets = 3;
    sc.mode = mode;
    const Outcome o = RunMemoryStage(sc);
    Scenario asRun = sc;
    asRun.mode = 2;
    ExpectCleanRun(asRun, o);
    ExpectPerSocketList(asRun, o);
  }
}

// The PBSPs are still in the park routine when the SBSP starts them: the
// start waits for the parked loop to clear its register, so it is not lost.
TEST(MrcDriver, StartIsNotLostWhileAPbspLeavesThePark) {
  Scenario sc;
  sc.sockets = 3;
  sc.parkDelay = 5 * kMillisecond;
  const Outcome o = RunMemoryStage(sc);
  ExpectCleanRun(sc, o);
  ExpectPerSocketList(sc, o);
}

// Halt-on-error on a PBSP: it stops with its tag; the SBSP waits for it in
// the pipe for ever, and the run shows where.
TEST(MrcDriver, HaltOnErrorOnAPbspLeavesTheSbspWaitingInThePipe) {
  Scenario sc;
  sc.sockets = 2;
  sc.scripts[1].haltOnError = true;
  const Outcome o = RunMemoryStage(sc);
  EXPECT_EQ(o.run, RunOutcome::Hang) << Where(o);
  EXPECT_FALSE(o.returned);
  EXPECT_EQ(o.cpus[1].state, CpuState::Halted);
  // The PBSP stopped through the memory stage's fatal stop: warning 24 gives
  // code 0x4018, which has no tag of its own, then the memory failure
  // code on the status port.
  EXPECT_NE(std::find(o.progressTags.begin(), o.progressTags.end(), 0x4D47656Eu), o.progressTags.end());
  EXPECT_EQ(std::count(o.statusPort.begin(), o.statusPort.end(), 0x8E), 101);
  // Where the model saw the SBSP poll: socket 1's pipe command register.
  const uint64_t command = 0x80000000ull + (uint64_t(254) << 20) + (4u << 12) + 0xB4;
  bool onPipe = false;
  for (const PollTarget& p : o.cpus[0].polled) onPipe |= p.address == command;
  if (o.cpus[0].polling) EXPECT_TRUE(onPipe) << Where(o);
}

}  // namespace
}  // namespace sim::pipe
