// The frame services against a small fake board: format engine, serial and
// console sinks, register access, socket queries, delays and 64-bit helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeBoard.h"
#include "frame/Console.h"
#include "frame/Fatal.h"
#include "frame/Math64.h"
#include "frame/Print.h"
#include "frame/Registers.h"
#include "frame/Timer.h"
#include "frame/host/TraceHook.h"

namespace frame_test {

namespace {
FakeBoard* board = nullptr;
}

FakeBoard& Board() { return *board; }

struct MemoryStageStopped {
  u32 code;
};

}  // namespace frame_test

namespace sillet {
HostPort& ActiveHostPort() { return frame_test::Board(); }
void AssertOnError(u32 code) { throw frame_test::MemoryStageStopped{code}; }
}  // namespace sillet

namespace frame_test {
namespace {

class Frame : public ::testing::Test {
 protected:
  Frame() { board = &b; }
  ~Frame() override { board = nullptr; }
  FakeBoard b;
};

// ---------------------------------------------------------------- format

struct FormatCase {
  const char* format;
  std::vector<u32> args;
  std::string expected;  // as the UART sees it
};

TEST_F(Frame, FormatEngineCases) {
  static const char kText[] = "text";
  const u32 text = AddressOf(kText);
  const std::vector<FormatCase> cases = {
      {"plain", {}, "plain"},
      {"%08x", {0x1A2B}, "00001A2B"},
      {"%x", {0xABCDEF}, "ABCDEF"},
      {"%X|%p", {0xbeef, 0xa}, "BEEF|A"},
      {"%d", {0xFFFFFFFF}, "-1"},
      {"%i", {0x80000000}, "-2147483648"},
      {"%u", {0xFFFFFFFF}, "4294967295"},
      {"%+u", {5}, "+5"},
      {"%+x", {0x1F}, "+1F"},
      {"%+d", {0xFFFFFFFE}, "-2"},
      {"%,d", {1234567}, "1,234,567"},
      {"%,x", {0x12345678}, "1234,5678"},
      {"%,d", {123}, "123"},
      {"%,d", {123456}, "123,456"},
      {"%,d", {0xFFFFF2E2}, "-3,358"},
      {"%-5d", {7}, "7"},
      {"%-08x", {0xA}, "A"},
      {"%*d", {4, 9}, "   9"},
      {"%0*x", {4, 0xB}, "x"},         // after '0' only digits make a width
      {"%05d", {0xFFFFFFD6}, "00-42"},
      {"%5d", {0xFFFFFFD6}, "  -42"},
      {"%+05d", {42}, "00+42"},
      {"%012,d", {1234567}, "0001,234,567"},
      {"%d", {0}, "0"},
      {"%4x", {0}, "   0"},
      {"% d", {3}, "3"},
      {"%10s!", {text}, "text!"},
      {"%-s %+s", {text, text}, "text text"},
      {"%c%c%c", {'o', 0x4B00 | 'k', '!'}, "ok!"},
      {"%q%d", {7}, "7"},              // unknown conversion consumes nothing
      {"100%%", {}, "100"},            // no escape: both signs vanish
      {"end%", {1}, "end"},            // '%' last ends the message
      {"end%08", {1}, "end"},          // so does the end inside a conversion
      {"a\nb", {}, "a\r\nb"},
      {"%s", {AddressOf("x\ny")}, "x\ny"},  // only the format text gets CRs
      {"%c", {'\n'}, "\n"},
      {"%d %d", {1}, "1 0"},           // missing slots read as 0
      {"%200d", {1}, std::string(159, ' ') + "1"},
  };
  for (const auto& c : cases) {
    b.uart.clear();
    u32 sent = PrintSerialMessageArgs(0, c.format, c.args.data(), static_cast<u32>(c.args.size()));
    EXPECT_EQ(b.uart, c.expected) << "format \"" << c.format << "\"";
    EXPECT_EQ(sent, b.uart.size()) << "format \"" << c.format << "\"";
  }
}

TEST_F(Frame, FrontEndPacksArgumentsAsThirtyTwoBitSlots) {
  // A 64-bit value takes two slots, low word first; narrow signed values
  // keep their sign; pointers become addresses.
  PrintSerialMessage(0, "%x %x|%d %d|%s|%u", 0x1122334455667788ull, s16(-3), s8(-1), "lit", 7u);
  EXPECT_EQ(b.uart, "55667788 11223344|-3 -1|lit|7");
  b.uart.clear();
  EXPECT_EQ(PrintSerialMessage(0, "a\nb"), 4u);
  EXPECT_EQ(b.uart, "a\r\nb");
}

TEST_F(Frame, DebugMessagesFollowTheDebugMask) {
  b.csr[0][DebugMaskRegister] = 0x00FFFFFF;  // every bit but 24-31
  PrintDebugMessage(QPI_DEBUG_LEVEL, "hidden %d\n", 1);
  EXPECT_EQ(b.uart, "");
  b.csr[0][DebugMaskRegister] = QPI_DEBUG_LEVEL;
  PrintDebugMessage(QPI_DEBUG_LEVEL, "shown %d\n", 2);
  EXPECT_EQ(b.uart, "shown 2\r\n");
  // The mask of the executing socket counts, read afresh on every call.
  b.localSocket = 1;
  PrintDebugMessage(QPI_DEBUG_LEVEL, "other socket");
  EXPECT_EQ(b.uart, "shown 2\r\n");
}

TEST_F(Frame, SerialWaitsForAnEmptyTransmitter) {
  b.uartBusyPolls = 3;
  EXPECT_EQ(SerialPutChar('Z'), 'Z');
  EXPECT_EQ(b.uart, "Z");
  EXPECT_EQ(b.uartBusyPolls, 0);
}

TEST_F(Frame, TraceIsSilentUnlessTheHostHookIsOn) {
  b.csr[0][0x40E0] = 0;
  PciCfgRead32(0);
  EXPECT_EQ(b.uart, "");

  std::vector<std::string> lines;
  SetTraceHook([](void* ctx, u32 level, const char* text) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(level) + ":" + text);
  }, &lines);
  PciCfgRead16(0);
  b.csr[0][0x40E0] = 8;
  CsrWrite32(1, 0, 0, 0x4D8, 0x1234);
  SetTraceHook(nullptr, nullptr);
  b.csr[0][0x40E0] = 0;
  PciCfgRead16(0);

  const std::vector<std::string> expected = {
      "131072:MRC - GetPciMmcfgAddress:  ERROR - Failure to get MMCFG Base Address\n",
      "131072:MRC - PciCfgRead16:  ERROR - Failure to get MMCFG Base Address\n",
      "256:MRC - CsrWrite32[        8FE040D8] = 00001234\n",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(b.uart, "");
}

// ---------------------------------------------------------------- console

TEST_F(Frame, ConsoleWritesAtTheCursorWithTheAttribute) {
  ConsoleClear();
  EXPECT_EQ(b.Cursor(), 0u);
  EXPECT_EQ(b.ScreenChar(24, 79), ' ');
  EXPECT_EQ(b.ScreenAttr(24, 79), 7);
  ConsoleSetAttribute(0x1E);
  EXPECT_EQ(PrintConsoleMessage("Hi %u", 42u), 0u);
  EXPECT_EQ(b.ScreenRow(0), "Hi 42");
  EXPECT_EQ(b.ScreenAttr(0, 0), 0x1E);
  EXPECT_EQ(b.ScreenAttr(0, 5), 7);
  EXPECT_EQ(b.Cursor(), 10u);
  // CR and LF each start the next row.
  PrintConsoleMessage("\r\nx");
  EXPECT_EQ(b.ScreenRow(2), "x");
  EXPECT_EQ(b.Cursor(), 2u * 160 + 2);
}

TEST_F(Frame, ConsoleScrollsAtTheBottomRight) {
  ConsoleClear();
  for (u8 row = 0; row < 25; ++row) {
    ConsoleSetCursor(0, row);
    ConsoleSetAttribute(static_cast<u8>(0x10 + row));
    PrintConsoleMessage("row %d", row);
  }
  ASSERT_EQ(ConsoleSetCursor(79, 24), 0u);
  ConsolePutChar('!');
  EXPECT_EQ(b.Cursor(), 3840u);
  EXPECT_EQ(b.ScreenRow(0), "row 1");
  EXPECT_EQ(b.ScreenRow(23), "row 24" + std::string(73, ' ') + "!");
  EXPECT_EQ(b.ScreenAttr(23, 0), 0x10 + 24);
  // The new last row is blank but keeps the attributes it had.
  EXPECT_EQ(b.ScreenRow(24), "");
  EXPECT_EQ(b.ScreenAttr(24, 0), 0x10 + 24);
  // A line feed on the last row scrolls too.
  PrintConsoleMessage("z\n");
  EXPECT_EQ(b.ScreenRow(22), "row 24" + std::string(73, ' ') + "!");
  EXPECT_EQ(b.ScreenRow(23), "z");
  EXPECT_EQ(b.Cursor(), 3840u);
}

TEST_F(Frame, ConsoleCursorAndRowOperations) {
  ConsoleClear();
  EXPECT_EQ(ConsoleSetCursor(5, 3), 0u);
  EXPECT_EQ(b.Cursor(), 5u * 2 + 3 * 160);
  EXPECT_EQ(ConsoleSetCursor(80, 0), 2u);
  EXPECT_EQ(ConsoleSetCursor(0, 25), 2u);
  EXPECT_EQ(b.Cursor(), 5u * 2 + 3 * 160);

  ConsoleSetAttribute(0x4F);
  ConsoleSetCursor(0, 20);
  PrintConsoleMessage("old text");
  ConsoleSetCursor(10, 2);
  ConsoleClearRow(20);
  EXPECT_EQ(b.Cursor(), 20u * 160);
  EXPECT_EQ(b.ScreenRow(20), "");
  EXPECT_EQ(b.ScreenAttr(20, 0), 7);
  // A row off the page changes nothing.
  ConsoleClearRow(30);
  EXPECT_EQ(b.Cursor(), 20u * 160);
  EXPECT_EQ(b.memory.count(0xB8000 + 30 * 160), 0u);
}

TEST_F(Frame, ConsoleNeverWritesOutsideThePageWithAGarbageCursor) {
  b.MemWrite(0xB8FA0, 4, 0xDEADBEEF);
  ConsolePutChar('A');
  EXPECT_EQ(b.ScreenChar(24, 0), 'A');
  EXPECT_EQ(b.Cursor(), 3842u);
  EXPECT_EQ(b.memory.count(0xB8000 + 0xDEADBEEF), 0u);
}

// ---------------------------------------------------------------- registers

TEST_F(Frame, CsrAddressEncoding) {
  struct Case {
    u16 socket;
    u32 box;
    u8 instance;
    u16 offset;
    u64 address;
  };
  const Case cases[] = {
      {2, 0, 0, 0x4D8, 0x80000000 + 0x0FD040D8},   // bus FD, dev 0, fn 4, reg D8
      {0, 6, 1, 0x2844, 0x80000000 + 0x0FF38044},  // two devices on: dev 7
      {0, 7, 1, 0x2844, 0x80000000 + 0x0FF30044},  // one device on: dev 6
      {0, 5, 3, 0x2844, 0x80000000 + 0x0FF28044},  // other boxes: no stride
      {3, 0, 0, 0x40E0, 0x80000000 + 0x0FC400E0},
      {1, 6, 0x10, 0x0000, 0x80000000 + 0x0FE00000},  // sum truncated to 16 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetCsrAddress(c.socket, c.box, c.instance, c.offset), c.address)
        << c.socket << "/" << c.box << "/" << int(c.instance) << "/" << c.offset;
  }
  // The access reaches the named socket's register.
  b.csr[2][0x4D8] = 0xCAFEF00D;
  EXPECT_EQ(CsrRead32(2, 0, 0, 0x4D8), 0xCAFEF00Du);
  EXPECT_EQ(CsrReadRaw(2, 0, 0, 0x4D8), 0xCAFEF00Du);
  EXPECT_EQ(CsrWrite32(3, 6, 1, 0x2844, 0x55), 0u);
  EXPECT_EQ(b.Csr(3, 0x3844), 0x55u);
  // PCI configuration through MMCFG: bus 0, device 20, function 1, 0x90.
  PciCfgWrite16(PciAddress(0xFC, 1, 2, 0x12) | 0xF0000000ull, 0xBEEF);
  EXPECT_EQ(b.Csr(3, 1 << 11 | 2 << 8 | 0x10), 0xBEEF0000u);
  EXPECT_EQ(PciCfgRead8(PciAddress(0xFC, 1, 2, 0x13)), 0xBE);
  EXPECT_EQ(GetPciMmcfgAddress(0x1234567890ull), 0x84567890ull);
}

TEST_F(Frame, MissingMmcfgBaseReadsOnesAndDropsWrites) {
  b.csr[0][0x40E0] = 0xFFFFFFF0;  // only bits 3-0 count
  b.csr[1][0x4D8] = 0x77;
  EXPECT_EQ(GetMmcfgBase(), 0u);
  EXPECT_EQ(GetPciMmcfgAddress(PciAddress(0, 20, 1, 0x90)), 0u);
  EXPECT_EQ(PciCfgRead8(0), 0xFF);
  EXPECT_EQ(PciCfgRead16(0), 0xFFFF);
  EXPECT_EQ(PciCfgRead32(0), 0xFFFFFFFFu);
  PciCfgWrite8(0, 1);
  PciCfgWrite16(0, 1);
  PciCfgWrite32(0, 1);
  EXPECT_EQ(CsrRead32(1, 0, 0, 0x4D8), 0xFFFFFFFFu);
  EXPECT_EQ(CsrWrite32(1, 0, 0, 0x4D8, 0), 0xFFFFFFFFu);
  EXPECT_EQ(b.Csr(1, 0x4D8), 0x77u);
  EXPECT_TRUE(b.memory.empty());
  // The local window does not depend on MMCFG.
  b.csr[0][0x4D8] = 0x42;
  EXPECT_EQ(LocalCsrRead32(DebugMaskRegister), 0x42u);
}

TEST_F(Frame, SocketQueries) {
  b.localSocket = 2;
  b.csr[2][0x40E0] = 0x9;  // MMCFG at 0x90000000 on this socket
  b.csr[2][0x060] = 0x306;  // id 6 in bits 2-0, other bits set
  b.csr[2][0x4DC] = 0x8003000B;  // sockets 0, 1, 3; SBSP 3
  EXPECT_EQ(GetLocalSocketId(), 6);
  EXPECT_EQ(GetSbspSocketId(), 3);
  EXPECT_EQ(GetMmcfgBase(), 0x90000000u);

  // Socket 1 answers with another id: it is skipped.
  b.csr[1][0x060] = 0x2;
  u16 list[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  u32 count = 99;
  EXPECT_EQ(GetSystemCpuSocketList(list, &count), 2u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 3);
  EXPECT_EQ(list[2], 0xEEEE);

  b.csr[2][0x4DC] = 0x2;
  try {
    GetSystemCpuSocketList(list, &count);
    FAIL() << "no socket must stop the memory stage";
  } catch (const MemoryStageStopped& stop) {
    EXPECT_EQ(stop.code, 0x40F1u);
  }
}

// ---------------------------------------------------------------- time

TEST_F(Frame, ZeroDelaysReadNoCounter) {
  b.ticksPerRead = 1;
  QpiStallMicroseconds(0);
  MicroSecondDelay(nullptr, 0);
  EXPECT_EQ(b.counterReads, 0);
}

TEST_F(Frame, QpiStallCountsACounterWrapAsAShortStep) {
  // 50 ticks per reading, starting just below the wrap: 1 us (133 ticks)
  // needs three steps whatever the wrap does.
  b.counter[0] = 0xFFFFFFFFFFFFull - 120;
  b.ticksPerRead = 50;
  QpiStallMicroseconds(1);
  EXPECT_EQ(b.counterReads, 4);
  EXPECT_LT(b.counter[0], 100u);
}

TEST_F(Frame, MemoryDelaysUseTheContextSocketCounter) {
  b.ticksPerRead = 1000;
  u8 context[4] = {0, 0, 3, 0};  // socket byte 3
  MicroSecondDelay(context, 10);  // 1333 ticks: start + 2 more readings
  EXPECT_EQ(b.counter[3], 3000u);
  EXPECT_EQ(b.counter[0], 0u);
  // Elapsed time: (ticks x 3) / 400 on the same counter.
  u64 start = ReadUncoreClock(3);
  b.counter[3] += 400000 - 1000;  // next reading is 400000 ticks on
  EXPECT_EQ(ElapsedMicroseconds(context, start), 3000u);
  // No context: the executing socket.
  b.localSocket = 0;
  MicroSecondDelay(nullptr, 1);
  EXPECT_EQ(b.counter[0], 2000u);
  // The latched high word counts with bits 15-0 only.
  b.counter[1] = 0x12345678ABCDull - 1000;
  EXPECT_EQ(ReadUncoreClock(1), 0x12345678ABCDull);
}

TEST_F(Frame, LongDelaysAreNotCutShort) {
  // 40 s is 5.3e9 ticks, more than a 32-bit product holds.
  b.ticksPerRead = 1u << 28;
  QpiStallMicroseconds(40000000);
  EXPECT_GE(b.counter[0], 40000000ull * 133);
  u64 before = b.counter[1] = 0;
  u8 context[3] = {0, 0, 1};
  MicroSecondDelay(context, 40000000);
  EXPECT_GE(b.counter[1] - before, 40000000ull * 133 + 40000000ull / 3);
}

// ---------------------------------------------------------------- 64-bit

TEST(Math64, HelpersAgreeWithNativeArithmetic) {
  const u64 values[] = {0, 1, 0xFFFFFFFF, 0x100000000ull, 0x8000000000000001ull,
                        0x123456789ABCDEF0ull, ~0ull};
  const u32 counts[] = {0, 1, 31, 32, 33, 63, 64, 100};
  const u32 numbers[] = {1, 3, 400, 0x10000, 0x80000000u, 0xFFFFFFFFu};
  for (u64 v : values) {
    for (u32 c : counts) {
      EXPECT_EQ(ShiftLeft64(v, c), c >= 64 ? 0 : v << c) << v << " << " << c;
      EXPECT_EQ(ShiftRight64(v, c), c >= 64 ? 0 : v >> c) << v << " >> " << c;
    }
    for (u32 n : numbers) {
      EXPECT_EQ(Multiply64By32(v, n), v * n) << v << " * " << n;
      u32 remainder = 0;
      EXPECT_EQ(Divide64By32(v, n, &remainder), v / n) << v << " / " << n;
      EXPECT_EQ(remainder, v % n) << v << " % " << n;
    }
  }
  EXPECT_EQ(Divide64By32(12345, 0), ~0ull);
}

}  // namespace
}  // namespace frame_test
