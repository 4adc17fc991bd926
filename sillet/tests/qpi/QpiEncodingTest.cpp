// Port numbering, output-port codes, node ids and the values written to the
// route table registers.
#include <gtest/gtest.h>

#include "QpiRc/QpiLib.h"
#include "QpiStop.h"

namespace sillet {
[[noreturn]] void QpiFatalStop(const char* source, u32 line, const char* condition) {
  throw qpi_test::QpiStopped{source, line, condition};
}
}  // namespace sillet

namespace qpi_test {
namespace {

using namespace sillet;

TEST(QpiPorts, LinkRouterAndPboxNumbering) {
  const u8 port[4] = {0, 1, 4, 5};
  const u8 pbox[4] = {1, 0, 2, 3};
  for (u8 k = 0; k < 4; k++) {
    EXPECT_EQ(LinkIndexToRboxPort(k), port[k]);
    EXPECT_EQ(RboxPortToLinkIndex(port[k]), k);
    EXPECT_EQ(RboxPortToPboxIndex(port[k]), pbox[k]);
  }
  struct Bad {
    u8 value;
    u8 (*convert)(u8);
    unsigned line;
  } bad[] = {{4, LinkIndexToRboxPort, 3318}, {2, RboxPortToLinkIndex, 3366},
             {7, RboxPortToLinkIndex, 3366}, {3, RboxPortToPboxIndex, 3462},
             {6, RboxPortToPboxIndex, 3462}};
  for (const Bad& b : bad) {
    try {
      b.convert(b.value);
      ADD_FAILURE() << "value " << int(b.value) << " accepted";
    } catch (const QpiStopped& stop) {
      EXPECT_EQ(stop.source, ".\\QpiRc\\QpiLib");
      EXPECT_EQ(stop.line, b.line);
      EXPECT_EQ(stop.condition, "FALSE");
    }
  }
}

TEST(QpiPorts, OutputPortCodeIsSevenDistinctCodesPerInput) {
  // Hand-checked rows of the code table, then the whole table for shape.
  EXPECT_EQ(OutputPortCode(0, 4), 3);
  EXPECT_EQ(OutputPortCode(2, 1), 1);
  EXPECT_EQ(OutputPortCode(2, 5), 4);
  EXPECT_EQ(OutputPortCode(4, 0), 3);
  EXPECT_EQ(OutputPortCode(4, 5), 0);
  EXPECT_EQ(OutputPortCode(5, 4), 0);
  EXPECT_EQ(OutputPortCode(5, 7), 2);
  EXPECT_EQ(OutputPortCode(7, 6), 2);
  for (u8 in = 0; in < 8; in++) {
    u32 seen = 0;
    for (u8 out = 0; out < 8; out++) {
      if (out == in) continue;
      const u8 code = OutputPortCode(in, out);
      ASSERT_LT(code, 7) << int(in) << "->" << int(out);
      EXPECT_FALSE(seen & (1u << code)) << "code reused for input " << int(in);
      seen |= 1u << code;
      EXPECT_EQ(OutputPortFromCode(in, code), out);
    }
  }
  try {
    OutputPortCode(5, 5);
    ADD_FAILURE() << "same port accepted";
  } catch (const QpiStopped& stop) {
    EXPECT_EQ(stop.condition, "OutPort != InPort");
  }
}

TEST(QpiNodeIds, RouteIndexAndNodeIds) {
  EXPECT_EQ(RouteTableIndex(0x13), 11);
  EXPECT_EQ(RouteTableIndex(WireNodeId(3, CPU_AID_UBOX)), CpuNodeId(3));
  EXPECT_EQ(RouteTableIndex(WireNodeId(2, IOH_AID)), IohNodeId(2));
  EXPECT_EQ(RouteTableIndex(WireNodeId(1, CPU_AID_BBOX1)), CpuNodeId(1));
  for (u8 n = 0; n < 24; n++) EXPECT_EQ(RouteTableIndex(NodeIdOfRouteIndex(n)), n);
  EXPECT_EQ(WideNodeId(5, SOCKET_TYPE_CPU), 14);
  EXPECT_EQ(WideNodeId(6, SOCKET_TYPE_IOH), 16);
}

TEST(QpiEntries, UnicastDataCarriesParity) {
  // Output code 3 from input 0 (port 4) toward a CPU: 0x00CC3.
  const u32 entry = MakeRouteEntry(0, 4, true);
  EXPECT_EQ(entry, 0x3u | (0x3u << 6) | (1u << 10) | (1u << 15));
  EXPECT_EQ(UnicastEntryData(entry, true), 0x00CC3u);
  // Code 0 toward an IOH: nothing set but the parity-free fields.
  EXPECT_EQ(UnicastEntryData(MakeRouteEntry(1, 0, false), true), 0x0u);
  // Code 1 toward an IOH: one bit in each half, both parities set.
  EXPECT_EQ(UnicastEntryData(MakeRouteEntry(0, 2, false), true), 0x1u | 0x20u | 0x40u | 0x800u);
  // Empty entries.
  EXPECT_EQ(UnicastEntryData(0, true), 0x200820u);
  EXPECT_EQ(UnicastEntryData(0, false), 0u);
  EXPECT_EQ(RouteTableRegisterValue(11, 0x00CC3), 0x8B000CC3u);
}

TEST(QpiEntries, BroadcastDataParityAndMarkers) {
  u32 entry = BCAST_IN_USE;
  EXPECT_EQ(BroadcastEntryData(entry), 0u);           // in use, no output: sink
  EXPECT_EQ(BroadcastEntryData(0), 0x200000u);        // never used
  entry = AddBroadcastOutput(entry, 2, 0);            // code 0 replaces the marker
  entry = AddBroadcastOutput(entry, 2, 3);            // code 2
  EXPECT_EQ(entry, 0x5u << 12);
  EXPECT_EQ(BroadcastEntryData(entry), 0x5u << 12);   // two outputs: parity clear
  entry = AddBroadcastOutput(entry, 2, 5);            // code 4
  EXPECT_EQ(BroadcastEntryData(entry), (0x15u << 12) | (1u << 21));
}

TEST(QpiEntries, IohRouteWordNibbles) {
  u32 word = 0;
  word = SetIohRouteToCpu(word, 2, 1);
  word = SetIohRouteToIoh(word, 3, 1);
  word = SetIohRouteToIoh(word, 0, 1);
  EXPECT_EQ(word, 0xE00u | 0x1000u | 0x1u);
  word = SetIohRouteToCpu(word, 2, 0);
  EXPECT_EQ(word, 0x1001u);
  EXPECT_EQ(IohRouteToIoh(word, 3), 1);
  EXPECT_EQ(IohRouteToCpu(word, 3), 0);
}

}  // namespace
}  // namespace qpi_test
