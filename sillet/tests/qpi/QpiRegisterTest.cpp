// The register side against a small board that shows a cabled fabric in its
// link registers and records what is written to the route registers: link
// words read back must describe the cabling, and the route registers as
// written must deliver every packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "QpiFabric.h"
#include "QpiRc/QpiRouting.h"
#include "QpiStop.h"
#include "frame/HostPort.h"

namespace qpi_test {
namespace {

// Runs the stage's link reading, exploration and route-table programming against FabricBoard, a
// board model that answers configuration reads from a Truth built from each Platform and records
// every route-register write. ActiveHostPort and QpiFatalStop are defined here, so every stage
// access lands on the global board and every fatal stop becomes a QpiStopped exception that the
// tests catch. Each test must point board at its own FabricBoard before it calls the stage. Link
// words are compared with the records FillSocketData derives. Packets are then replayed through
// Deliver over the tables the board recorded.
constexpr u32 kMmcfg = 0x80000000;
// Base of the local uncore window; MemRead matches fixed offsets from it (0x40E0, 0x060, 0x2E0,
// 0x2EC, 0x4DC).
constexpr u32 kLocalWindow = 0xFEB20000;

class FabricBoard final : public HostPort, public Tables {
 public:
  // Every socket's boot route register starts with bit 8 set, and the route-table test expects
  // programming to clear it.
  FabricBoard(const Truth& truth, u8 sbsp, u8 lioh) : t(truth), sbsp_(sbsp), lioh_(lioh) {
    for (u8 s = 0; s < 4; s++) bootRouteReg[s] = 0x100;
  }

  // One route-register write, decoded by RouteWrite into a 6-bit index and 24-bit data.
  struct Write {
    u8 socket, port, index;
    u32 data;
  };
  std::vector<Write> routeWrites;
  // Unicast holds 24 entries per input port. Broadcast holds 32 slots, addressed by the low five
  // bits of a broadcast index. The Set arrays mark which entries were written.
  u32 unicast[4][8][24];
  u32 broadcast[4][8][32];
  bool unicastSet[4][8][24] = {};
  bool broadcastSet[4][8][32] = {};
  u32 iohWord[4] = {};
  // Staged by a write to IOH register 0x44; copied to iohWord only when 1 is written to register
  // 0x40.
  u32 iohPending[4] = {};
  u32 bootRouteReg[4];
  std::vector<std::string> strays;   // accesses nothing answers
  int peerIdField = -1;              // forces bits 9-8 of CPU peer registers
  u32 debugMask[4] = {1, 1, 1, 1};   // bit 0: the socket is ready
  u32 socketInfo = 0;                // the SBSP's socket information register
  u32 clock = 0;                     // uncore counter, 1 ms per live read

  // ---- Tables: what the routers now hold
  u32 Unicast(u8 s, u8 in, u8 index, bool) const override {
    // Entries never written read as 0x200820, the same data the entry test expects for an empty
    // entry toward an IOH.
    return unicastSet[s][in][index] ? unicast[s][in][index] : 0x200820u;
  }
  u32 Broadcast(u8 s, u8 in, u8 source) const override {
    // Broadcast slots are keyed by node id source*4+1, so source 2 reads slot 9, the slot written
    // at index 0x29.
    const u8 nid = u8(source * 4 + 1);
    return broadcastSet[s][in][nid] ? broadcast[s][in][nid] : 0x200000u;
  }
  u32 IohWord(u8 ioh) const override { return iohWord[ioh]; }

  // ---- HostPort
  u32 IoRead(u16, u8) override { return 0xFFFFFFFF; }
  // Port I/O, MSRs, CPUID and block memory are inert: reads give all ones or zero, writes are
  // dropped.
  void IoWrite(u16, u8, u32) override {}
  u64 MsrRead(u32) override { return 0; }
  void MsrWrite(u32, u64) override {}
  void Cpuid(u32, u32, u32 regs[4]) override { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
  // Only 4-byte accesses are expected. Local-window reads return fixed values, except that 0x2E0
  // advances the clock on each read. The 256 MB MMCFG window goes to Config. Anything else is
  // logged in strays and reads all ones.
  u64 MemRead(PhysAddr a, u8 size) override {
    EXPECT_EQ(size, 4);
    // The MMCFG base shifted down by 28, i.e. 8 for 0x80000000.
    if (a == kLocalWindow + 0x40E0) return kMmcfg >> 28;
    if (a == kLocalWindow + 0x060) return sbsp_;
    if (a == kLocalWindow + 0x2E0) return clock += 133334;
    if (a == kLocalWindow + 0x2EC) return 0;
    if (a == kLocalWindow + 0x4DC) return socketInfo;
    if (a >= kMmcfg && a < kMmcfg + 0x10000000) return Config(a - kMmcfg, nullptr);
    strays.push_back("read " + std::to_string(a));
    return 0xFFFFFFFF;
  }
  // Only configuration writes are modelled; any other write, including one into the local window,
  // becomes a stray.
  void MemWrite(PhysAddr a, u8 size, u64 value) override {
    EXPECT_EQ(size, 4);
    u32 v = u32(value);
    if (a >= kMmcfg && a < kMmcfg + 0x10000000) {
      Config(a - kMmcfg, &v);
      return;
    }
    strays.push_back("write " + std::to_string(a));
  }
  void MemReadBlock(PhysAddr, void*, u32) override {}
  void MemWriteBlock(PhysAddr, const void*, u32) override {}
  void Cache(CacheOp) override {}
  // Throwing lets a halted stage end the test instead of returning into it.
  [[noreturn]] void Halt() override { throw std::runtime_error("halt"); }

 private:
  const Truth& t;
  u8 sbsp_, lioh_;

  // One configuration access; `write` null for a read.
  u32 Config(u32 offset, const u32* write) {
    // Standard memory-mapped config layout: bus in bits 27-20, device in 19-15, function in 14-12,
    // register in 11-0.
    const u8 bus = u8(offset >> 20), dev = (offset >> 15) & 0x1F, fn = (offset >> 12) & 7;
    const u16 reg = offset & 0xFFF;
    // Buses 252-255 are the uncore of sockets 3 down to 0 (socket 255-bus). Device, function and
    // the low register byte are repacked as dev<<11 | fn<<8 | reg.
    if (bus >= 252) return Uncore(u8(255 - bus), u16((dev << 11) | (fn << 8) | (reg & 0xFF)), write);
    // An IOH answers only if it is present and the bus equals its boot bus.
    for (u8 i = 0; i < 4; i++)
      if (t.present[4 + i] && bus == IohBootBus(i, lioh_)) return Ioh(i, dev, fn, reg, write);
    strays.push_back("config bus " + std::to_string(bus));
    return 0xFFFFFFFF;
  }

  u32 Uncore(u8 s, u16 off, const u32* write) {
    // The ready mask is read-only: writes to 0x4D8 fall through to the stray log.
    if (off == 0x4D8 && !write) return debugMask[s];
    if (off == 0x040) {
      if (write) bootRouteReg[s] = *write;
      return bootRouteReg[s];
    }
    // Router port blocks interleave (odd ports sit 0x20 higher), so match
    // whole offsets.
    for (u8 port = 0; port < 8; port++) {
      const u16 block = RouterPortBlock(port);
      // A write to a port block's route register is a table write, whatever the port.
      if (write && off == block + ROUTE_TABLE_REGISTER) {
        RouteWrite(s, port, *write);
        return 0;
      }
      if (write || !IsLinkPort(port)) continue;
      const u16 r = u16(off - block);
      // Reads answer only on link ports and only at block offsets 0x48, 0x4C, 0x50 and 0x58;
      // anything below the block is skipped.
      if (off < block || (r != 0x48 && r != 0x4C && r != 0x50 && r != 0x58)) continue;
      End far;
      // Absent sockets look uncabled on every port.
      const Cable* c = t.present[s] ? t.At(SOCKET_TYPE_CPU, s, RboxPortToLinkIndex(port), &far) : nullptr;
      // 0x48 reads 6 from bit 24 up for a cabled port and 1 for an empty one; the other registers
      // read zero without a cable.
      if (r == 0x48) return c ? (6u << 24) : (1u << 24);
      if (!c) return 0;
      // Bits 3-2 carry the cable's index in the platform list (mod 4), and bit 1 is always set.
      const u32 attributes = (u32(c - &t.p.cables[0]) & 3) << 2 | 2;
      // The peer word holds the far port, bit 5 for a CPU far end, and bits 9-8 from far id >> 1
      // unless peerIdField forces them.
      if (r == 0x4C)
        return PortOf(far) | (far.type == SOCKET_TYPE_CPU ? 0x20u : 0u) |
               (u32(peerIdField >= 0 ? peerIdField : far.id >> 1) << 8);
      if (r == 0x50) return attributes;
      // 0x58 carries the far id's low bit, completing the id split with 0x4C.
      return far.id & 1;
    }
    if (!write) return 0;
    strays.push_back("uncore write " + std::to_string(off));
    return 0;
  }

  // Every write must have bit 31 set and bit 30 clear. Bits 29-24 are the index and bits 23-0 the
  // data. Index bit 5 selects a broadcast slot; otherwise the index must be below 24.
  void RouteWrite(u8 s, u8 port, u32 value) {
    EXPECT_TRUE(value & (1u << 31));
    EXPECT_FALSE(value & (1u << 30));
    const u8 index = (value >> 24) & 0x3F;
    const u32 data = value & 0xFFFFFF;
    routeWrites.push_back({s, port, index, data});
    if (index & 0x20) {
      broadcast[s][port][index & 0x1F] = data;
      broadcastSet[s][port][index & 0x1F] = true;
    } else {
      ASSERT_LT(index, 24);
      unicast[s][port][index] = data;
      unicastSet[s][port][index] = true;
    }
  }

  // IOH function 1 of device 16 takes the two-step word commit. Devices 16 and 17, function 0,
  // describe IOH links 0 and 1. There 0xCC sets bit 6 (not 5) for a CPU far end, and 0xD8 reports
  // the far id's low bit in bit 4.
  u32 Ioh(u8 i, u8 dev, u8 fn, u16 reg, const u32* write) {
    if (dev == 16 && fn == 1 && write) {
      if (reg == 0x44) iohPending[i] = *write;
      if (reg == 0x40 && *write == 1) iohWord[i] = iohPending[i];
      return 0;
    }
    if ((dev == 16 || dev == 17) && fn == 0 && !write) {
      End far;
      const Cable* c = t.At(SOCKET_TYPE_IOH, i, u8(dev - 16), &far);
      if (reg == 0xC8) return c ? (6u << 24) : 0;
      if (!c) return 0;
      if (reg == 0xCC) return PortOf(far) | (far.type == SOCKET_TYPE_CPU ? 0x40u : 0u) | (u32(far.id >> 1) << 8);
      if (reg == 0xD0) return 0;
      if (reg == 0xD8) return far.id & 1 ? 0x10 : 0;
      return 0;
    }
    strays.push_back("IOH access");
    return 0;
  }
};

// Dereferenced without a check by ActiveHostPort, so each test sets it before any stage call.
FabricBoard* board = nullptr;

}  // namespace
}  // namespace qpi_test

namespace sillet {
HostPort& ActiveHostPort() { return *qpi_test::board; }
[[noreturn]] void QpiFatalStop(const char* source, u32 line, const char* condition) {
  throw qpi_test::QpiStopped{source, line, condition};
}
}  // namespace sillet

namespace qpi_test {
namespace {

class QpiRegisters : public ::testing::TestWithParam<Platform> {};

TEST_P(QpiRegisters, LinksReadAndTablesWrittenRouteEverything) {
  const Platform& p = GetParam();
  const Truth t(p);
  // The legacy IOH: the lowest IOH next to the SBSP.
  u8 lioh = 0;
  // Counting down, the last match kept is the lowest cabled IOH index.
  for (u8 i = 4; i-- > 0;)
    if (t.At(SOCKET_TYPE_IOH, i, 0) || t.At(SOCKET_TYPE_IOH, i, 1)) lioh = i;
  FabricBoard fabric(t, p.sbsp, lioh);
  board = &fabric;

  // Static and reset by assignment on each run, so no record survives from an earlier parameter.
  static SocketData sd;
  sd = SocketData{};
  static SocketData expected;
  FillSocketData(t, expected);
  for (u8 s = 0; s < 4; s++) {
    if (!t.present[s]) continue;
    // The node record is filled before the link read, which receives model 14.
    sd.cpu[s].node = Node::Record(s, SOCKET_TYPE_CPU);
    ReadCpuLinks(sd, s, 14, 0, nullptr);
    for (u8 k = 0; k < 4; k++)
      EXPECT_EQ(sd.cpu[s].link[k].raw, expected.cpu[s].link[k].raw) << "C" << int(s) << " link " << int(k);
  }
  // Boot buses are computed for absent IOHs too, since ProgramRouteTables takes the whole array.
  u8 bus[4] = {};
  for (u8 i = 0; i < 4; i++) {
    bus[i] = IohBootBus(i, lioh);
    if (!t.present[4 + i]) continue;
    sd.ioh[i].node = Node::Record(i, SOCKET_TYPE_IOH);
    ReadIohLinks(sd, i, bus[i]);
    for (u8 j = 0; j < 2; j++)
      EXPECT_EQ(sd.ioh[i].link[j].raw, expected.ioh[i].link[j].raw) << "H" << int(i) << " link " << int(j);
  }

  // Pruning, tree building and the completeness check run before programming, in that order.
  PruneDualLinks(sd);
  BuildTopologyTrees(sd);
  CheckTopologyComplete(sd);
  ProgramRouteTables(sd, p.sbsp, bus, nullptr);
  // No stray means every access hit a modelled register.
  EXPECT_EQ(fabric.strays, std::vector<std::string>{});

  ExpectEveryRouteDelivered(t, fabric);

  // Each CPU's tables start with the SBSP's own return entry, and the boot
  // route bit is cleared.
  const u8 sbspIndex = CpuNodeId(p.sbsp);
  // For each present CPU, the first recorded write must go to port 7 at the SBSP's index.
  for (u8 s = 0; s < 4; s++) {
    if (!t.present[s]) continue;
    const auto first = std::find_if(fabric.routeWrites.begin(), fabric.routeWrites.end(),
                                     [&](const FabricBoard::Write& w) { return w.socket == s; });
    ASSERT_NE(first, fabric.routeWrites.end());
    EXPECT_EQ(first->port, 7);
    EXPECT_EQ(first->index, sbspIndex);
    EXPECT_EQ(fabric.bootRouteReg[s] & 0x100, 0u);
    int writes = 0;
    for (const auto& w : fabric.routeWrites) writes += w.socket == s;
    // 8 ports × 24 unicast entries plus 8 ports × 8 broadcast entries: 256 writes per socket.
    EXPECT_EQ(writes, 8 * 24 + 8 * 8) << "every unicast and broadcast entry once";
  }
}

// Platforms with a nonzero stopLine are left out, because exploring them is expected to stop.
std::vector<Platform> Bootable() {
  std::vector<Platform> v;
  for (const Platform& p : Platforms())
    if (p.stopLine == 0) v.push_back(p);   // the stops are covered on plain data
  return v;
}

INSTANTIATE_TEST_SUITE_P(Table, QpiRegisters, ::testing::ValuesIn(Bootable()),
                         [](const ::testing::TestParamInfo<Platform>& info) { return info.param.name; });

// Exploration on the board: the sockets found, their link words, and the
// boot routes written on the way, which must carry the SBSP's requests to
// every socket and the answers back.
TEST_P(QpiRegisters, ExplorationOnTheBoardReachesEverySocket) {
  const Platform& p = GetParam();
  const Truth t(p);
  u8 lioh = 0;
  // Unlike the first test, only present IOHs are considered when picking the legacy IOH.
  for (u8 i = 4; i-- > 0;)
    if (t.present[4 + i] && (t.At(SOCKET_TYPE_IOH, i, 0) || t.At(SOCKET_TYPE_IOH, i, 1))) lioh = i;
  FabricBoard fabric(t, p.sbsp, lioh);
  board = &fabric;
  static SocketData sd, expected;
  sd = SocketData{};
  FillSocketData(t, expected);
  // Exploration on path 2 with model 14; its link words and node records must match
  // FillSocketData's.
  ExploreSystemOnHardware(sd, {p.sbsp, 2, 0, lioh, 14, 0, nullptr});
  EXPECT_EQ(fabric.strays, std::vector<std::string>{});
  for (u8 s = 0; s < 4; s++) {
    EXPECT_EQ(sd.cpu[s].node.raw, expected.cpu[s].node.raw) << "C" << int(s);
    EXPECT_EQ(sd.ioh[s].node.raw, expected.ioh[s].node.raw) << "H" << int(s);
    for (u8 k = 0; k < 4; k++) EXPECT_EQ(sd.cpu[s].link[k].raw, expected.cpu[s].link[k].raw);
    for (u8 j = 0; j < 2; j++) EXPECT_EQ(sd.ioh[s].link[j].raw, expected.ioh[s].link[j].raw);
  }
  const u8 ubox = WireNodeId(p.sbsp, CPU_AID_UBOX);
  for (u8 v = 0; v < 8; v++) {
    if (!t.present[v] || v == p.sbsp) continue;
    const bool cpu = v < 4;
    const u8 id = cpu ? v : u8(v - 4);
    const Delivery there = Deliver(t, fabric, SOCKET_TYPE_CPU, p.sbsp, 2, cpu ? WireNodeId(id, CPU_AID_UBOX) : WireNodeId(id, IOH_AID));
    ASSERT_GE(there.hops, 1) << "to vertex " << int(v) << ": " << there.fault;
    // The answer: from the CPU's utility box, or from the IOH back over
    // the link the request came in on.
    u8 from = id, in = 7;
    if (!cpu) {
      from = there.links.back().first;
      for (u8 k = 0; k < 4; k++)
        if (sd.cpu[from].link[k].LeadsTo(id, SOCKET_TYPE_IOH)) in = LinkIndexToRboxPort(k);
    }
    const Delivery back = Deliver(t, fabric, SOCKET_TYPE_CPU, from, in, ubox);
    // Zero hops is accepted for the answer, unlike the request.
    EXPECT_GE(back.hops, 0) << "answer from vertex " << int(v) << ": " << back.fault;
  }
}

TEST(QpiRegisterRules, FirstPassWaitsForSocketsAndStopsOnOneNeverReady) {
  const Platform p = Find("four_cpus_fully_connected_two_iohs");
  const Truth t(p);
  FabricBoard fabric(t, 0, 0);
  board = &fabric;
  static SocketData sd;
  sd = SocketData{};
  ExploreSystemOnHardware(sd, {0, 8, 0, 0, 14, 0, nullptr});
  EXPECT_LT(fabric.clock, 133334u * 10) << "ready sockets need no waiting";

  FabricBoard late(t, 0, 0);
  // Clearing bit 0 makes socket 2 report not ready.
  late.debugMask[2] = 0;
  board = &late;
  sd = SocketData{};
  try {
    ExploreSystemOnHardware(sd, {0, 4, 0, 0, 14, 0, nullptr});
    ADD_FAILURE() << "socket 2 never became ready";
  } catch (const QpiStopped& stop) {
    EXPECT_EQ(stop.source, ".\\QpiRc\\QpiMain");
    EXPECT_EQ(stop.line, 870u);
    EXPECT_GE(late.clock, 133334u * 5000) << "about five seconds of polling";
  }
  // Path 2 does not wait at all.
  FabricBoard full(t, 0, 0);
  full.debugMask[2] = 0;
  board = &full;
  sd = SocketData{};
  EXPECT_NO_THROW(ExploreSystemOnHardware(sd, {0, 2, 0, 0, 14, 0, nullptr}));
}

TEST(QpiRegisterRules, NodeModeThreeRoutesCpusWithoutIohLinkToTheLegacyIoh) {
  const Platform p = Find("sockets_0_1_3_legacy_ioh_at_1");
  const Truth t(p);
  FabricBoard fabric(t, 0, 1);
  fabric.debugMask[3] = 0;   // halted until it can fetch from the legacy IOH
  board = &fabric;
  static SocketData sd;
  sd = SocketData{};
  // Path 8 with the third parameter 3 and legacy IOH 1. The fetch from socket 3 must reach IOH 1
  // and leave over socket 0's link.
  ExploreSystemOnHardware(sd, {0, 8, 3, 1, 14, 0, nullptr});
  const Delivery fetch = Deliver(t, fabric, SOCKET_TYPE_CPU, 3, 2, WireNodeId(1, IOH_AID));
  ASSERT_GE(fetch.hops, 1) << fetch.fault;
  EXPECT_EQ(fetch.links.back().first, 0) << "through the SBSP's link to the legacy IOH";
}

TEST(QpiRegisterRules, IohRecordedEarlierMustBeFoundAgain) {
  const Platform p = Find("four_cpus_fully_connected_two_iohs");
  const Truth t(p);
  FabricBoard fabric(t, 0, 0);
  fabric.socketInfo = 0x7u << 8;   // IOHs 0-2 were present in the first pass
  board = &fabric;
  static SocketData sd;
  sd = SocketData{};
  try {
    ExploreSystemOnHardware(sd, {0, 2, 0, 0, 14, 0, nullptr});
    ADD_FAILURE() << "IOH 2 missing, yet accepted";
  } catch (const QpiStopped& stop) {
    EXPECT_EQ(stop.line, 979u);
  }
  fabric.socketInfo = 0x3u << 8;
  sd = SocketData{};
  EXPECT_NO_THROW(ExploreSystemOnHardware(sd, {0, 2, 0, 0, 14, 0, nullptr}));
}

TEST(QpiRegisterRules, PeerIdsAboveThreeStop) {
  struct Case {
    Cable cable;
    unsigned line;
  } cases[] = {{{C(0, 1), C(1, 0)}, 2285}, {{C(0, 1), H(0, 0)}, 2294}};
  for (const Case& c : cases) {
    const Platform p{"bad_peer", 0, {0, 1}, {0}, {c.cable}};
    const Truth t(p);
    FabricBoard fabric(t, 0, 0);
    // Field value 2 decodes as far id 4 or 5. CPU and IOH peers stop at different lines (2285,
    // 2294).
    fabric.peerIdField = 2;   // the far end claims id 4 or 5
    board = &fabric;
    static SocketData sd;
    sd = SocketData{};
    try {
      ReadCpuLinks(sd, 0, 14, 0, nullptr);
      ADD_FAILURE() << "peer id above 3 accepted";
    } catch (const QpiStopped& stop) {
      EXPECT_EQ(stop.source, ".\\QpiRc\\QpiLinks");
      EXPECT_EQ(stop.line, c.line);
    }
  }
}

TEST(QpiRegisterRules, EntryWritesCarryIndexAndParity) {
  const Platform p = Find("one_cpu_one_ioh");
  const Truth t(p);
  FabricBoard fabric(t, 0, 0);
  board = &fabric;
  // Unicast code 3 from input 0 toward CPU 1's utility box (node 6, index 3).
  ProgramRouteEntry(0, 0, WireNodeId(1, CPU_AID_UBOX), MakeRouteEntry(0, 4, true), true);
  // Empty entries: toward an IOH, toward the own utility box.
  ProgramRouteEntry(0, 2, WireNodeId(1, IOH_AID), 0, true);
  ProgramRouteEntry(0, 2, WireNodeId(0, CPU_AID_UBOX), 0, true);
  // Node id 0x13 lands at index 11; broadcast of source 2 at node 9 | 0x20.
  ProgramRouteEntry(0, 5, 0x13, MakeRouteEntry(5, 0, true), true);
  ProgramBroadcastEntry(0, 2, WireNodeId(2, CPU_AID_BBOX0), AddBroadcastOutput(BCAST_IN_USE, 2, 5), true);
  ProgramBroadcastEntry(0, 3, WireNodeId(2, CPU_AID_BBOX0), BCAST_IN_USE, true);
  // Each of the six calls produces exactly one route-register write, in call order.
  ASSERT_EQ(fabric.routeWrites.size(), 6u);
  // Unicast entries carry 0xCC3. The empty entry toward an IOH carries 0x200820, and the one
  // toward the own box carries 0. Broadcast at index 0x29 holds bits 16 and 21 for output 5, and
  // BCAST_IN_USE alone writes 0.
  const FabricBoard::Write expect[] = {{0, 0, 3, 0xCC3},     {0, 2, 2, 0x200820},
                                       {0, 2, 1, 0},         {0, 5, 11, 0xCC3},
                                       {0, 2, 0x29, 1u << 16 | 1u << 21}, {0, 3, 0x29, 0}};
  for (size_t k = 0; k < 6; k++) {
    EXPECT_EQ(fabric.routeWrites[k].port, expect[k].port) << k;
    EXPECT_EQ(fabric.routeWrites[k].index, expect[k].index) << k;
    EXPECT_EQ(fabric.routeWrites[k].data, expect[k].data) << k;
  }
  // Ids and ports out of range stop the stage.
  struct Bad {
    u8 socket, port, nid;
    bool broadcast;
    unsigned line;
  } bad[] = {{4, 0, 6, false, 664}, {0, 8, 6, false, 665}, {0, 0, 0x20, false, 666},
             {4, 0, 5, true, 763},  {0, 8, 5, true, 764},  {0, 0, 4, true, 767}, {0, 0, 6, true, 767}};
  for (const Bad& b : bad) {
    try {
      if (b.broadcast)
        ProgramBroadcastEntry(b.socket, b.port, b.nid, 0, true);
      else
        ProgramRouteEntry(b.socket, b.port, b.nid, 0, true);
      ADD_FAILURE() << "accepted line " << b.line;
    } catch (const QpiStopped& stop) {
      EXPECT_EQ(stop.line, b.line);
    }
  }
}

}  // namespace
}  // namespace qpi_test
