// The frame services against a small fake board: format engine, serial and
// console sinks, register access, socket queries, delays and 64-bit helpers.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <ucontext.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeBoard.h"
#include "frame/Console.h"
#include "frame/Fatal.h"
#include "frame/Math64.h"
#include "frame/Print.h"
#include "frame/Progress.h"
#include "frame/Registers.h"
#include "frame/Splash.h"
#include "frame/Timer.h"
#include "frame/VideoFont.h"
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

// Firmware keeps 32-bit addresses of stack objects; the test's own stack
// lies above 4 GiB, so such code runs here on a stack mapped below it.
void RunOnLowStack(const std::function<void()>& body) {
  constexpr size_t kStackBytes = 256 * 1024;
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  static const std::function<void()>* current = nullptr;
  current = &body;
  ucontext_t caller{}, fiber{};
  getcontext(&fiber);
  fiber.uc_stack.ss_sp = stack;
  fiber.uc_stack.ss_size = kStackBytes;
  fiber.uc_link = &caller;
  makecontext(&fiber, [] { (*current)(); }, 0);
  swapcontext(&caller, &fiber);
  munmap(stack, kStackBytes);
}

class Frame : public ::testing::Test {
 protected:
  Frame() { board = &b; }
  ~Frame() override { board = nullptr; }
  FakeBoard b;
};

// ---------------------------------------------------------------- format

// The format engine's table of cases runs on the model (FrameModelTest.cpp);
// here: the variadic front-end, the debug gate and the trace hook.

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

// ---------------------------------------------------------------- progress

TEST_F(Frame, QpiProgressUpdatesTheCheckpointWordAndThePorts) {
  constexpr u32 kWord = 0x80000000 | (20 << 15) | (1 << 12) | 0x90;
  struct Case {
    u32 before;
    u8 mask, type, port, major, minor;
    u32 after;
    std::vector<u32> progress;  // port 0xE8
    u8 post;                    // port 0x80
  };
  const Case cases[] = {
      // Type and port kept, major and minor replaced; the mask always written.
      {0x0F1A7733, 0, 0xFF, 0xFF, 0xA3, 2, 0x001AA302, {0x51533332}, 0xA3},
      {0x00000000, 0x0F, 1, 3, 0xDC, 10, 0x0F13DC0A, {0x51453439}, 0xDC},  // Q E 4 9
      {0x0000A600, 0x01, 0, 0x15, 0xFF, 0xFF, 0x0105A600, {0x51533630}, 0xA6},  // looked up from the word
      {0x00000000, 0x02, 0xFF, 0xFF, 0xA7, 2, 0x0200A702, {0x51533731}, 0xA7},  // Q S 7 1
      {0x00000000, 0x02, 0xFF, 0xFF, 0xA8, 0xFF, 0x0200A800, {}, 0xA8},          // (A8, 0) is not a row
      {0x00000000, 0x02, 0xFF, 0xFF, 0xA3, 9, 0x0200A309, {}, 0xA3},
  };
  for (const auto& c : cases) {
    b.portWrites.clear();
    b.AddPci(0, 20, 1, 0);
    b.MemWrite(kWord, 4, c.before);
    QpiProgress(0x80000000, c.mask, c.type, c.port, c.major, c.minor);
    EXPECT_EQ(b.MemRead(kWord, 4), c.after) << std::hex << int(c.major) << "/" << int(c.minor);
    EXPECT_EQ(b.WritesTo(ProgressPort), c.progress) << std::hex << int(c.major) << "/" << int(c.minor);
    EXPECT_EQ(b.WritesTo(PostCodePort), std::vector<u32>{c.post});
  }
  EXPECT_EQ(QpiProgressCode(0xA8, 0xFF), 0x51533830u);
  EXPECT_EQ(QpiProgressCode(0xAA, 1), 0x51534130u);
  EXPECT_EQ(QpiProgressCode(0xDD, 5), 0x51453534u);
  EXPECT_EQ(QpiProgressCode(0xDD, 6), 0u);

  // Without a recorded MMCFG base only the ports are written.
  b.portWrites.clear();
  b.accessed.clear();
  QpiProgress(0, 1, 0, 0, 0xD9, 8);
  EXPECT_TRUE(b.accessed.empty());
  EXPECT_EQ(b.WritesTo(ProgressPort), std::vector<u32>{0x51453137});
  EXPECT_EQ(b.WritesTo(PostCodePort), std::vector<u32>{0xD9});
}

TEST_F(Frame, StatusPortSignalWaitsPerStage) {
  b.ticksPerRead = 1u << 26;  // each reading half a second on
  b.csr[0][0x40E0] = 8;
  for (u8 stage : {u8(STAGE_QPI), u8(STAGE_MEMORY), u8(2)}) {
    b.portWrites.clear();
    b.counterReads = 0;
    EXPECT_EQ(StatusPortSignal(stage, 0x8D), 101u);
    EXPECT_EQ(b.WritesTo(StatusPort), std::vector<u32>(101, 0x8D)) << int(stage);
    if (stage == 2) {
      EXPECT_EQ(b.counterReads, 0);
    } else {
      EXPECT_GE(b.counterReads, 2 * 101) << int(stage);
    }
  }
}

// ---------------------------------------------------------------- splash

TEST_F(Frame, CentredLineAndLogoFollowTheSplashFlag) {
  const char* text = "Configuring Memory. Please Wait...";
  ASSERT_EQ(strlen(text), 34u);
  ConsoleClear();
  b.cmos[0x7B] = 0x00;  // splash character set in use
  ConsoleSetAttribute(0x4E);
  ShowCenteredLine(text);
  EXPECT_EQ(b.ScreenRow(20), std::string(23, ' ') + text);
  EXPECT_EQ(b.ScreenAttr(20, 23), 7);

  ShowLogo();
  EXPECT_EQ(b.ScreenChar(6, 17) & 0xFF, 128);                     // logo codes in map 2
  EXPECT_EQ(b.ScreenAttr(6, 17), 0x09);
  EXPECT_EQ(b.ScreenRow(15).substr(28), "w w w . e x a m p l e . c o m");
  EXPECT_EQ(b.ScreenAttr(15, 28), 7);
  EXPECT_EQ(b.vgaPorts[0x3C9], 51);                                // palette entry 57 blue

  // Without the splash set: the text at the cursor and a new line.
  ConsoleClear();
  b.portWrites.clear();
  b.cmos[0x7B] = 0x01;
  ConsoleSetCursor(5, 3);
  ShowCenteredLine("short");
  ShowLogo();
  EXPECT_EQ(b.ScreenRow(3), "     short");
  EXPECT_EQ(b.Cursor(), 4u * 160);
  for (auto& [port, value] : b.portWrites) EXPECT_TRUE(port == 0x70) << std::hex << port;
}

TEST_F(Frame, ErrorScreenAndSystemHalted) {
  b.cmos[0x7B] = 0x00;
  ConsoleSetCursor(3, 7);
  ReportNoMemory();
  EXPECT_EQ(b.ScreenRow(0), "No configurable memory detected.");
  EXPECT_EQ(b.ScreenRow(2), "System Halted.");
  EXPECT_EQ(b.ScreenAttr(2, 0), 0x96);
  EXPECT_EQ(b.ScreenAttr(0, 0), 7);
  // 9-dot characters back on, palette entry 20 bright yellow.
  EXPECT_EQ(b.WritesTo(VGA_SEQUENCER_INDEX), std::vector<u32>{1});
  EXPECT_EQ(b.WritesTo(VGA_SEQUENCER_DATA), std::vector<u32>{0});
  EXPECT_EQ(b.WritesTo(VGA_DAC_READ_INDEX), std::vector<u32>{0x14});
  EXPECT_EQ(b.WritesTo(VGA_DAC_DATA), (std::vector<u32>{63, 63, 21}));
}

// The video path of the board: a bridge on bus 0 and the device behind it.
struct VideoBoard {
  FakeBoard::PciFunction* bridge;
  FakeBoard::PciFunction* device;
};

VideoBoard AddVideo(FakeBoard& b) {
  b.csr[0][0x40E0] = 8;
  VideoBoard v{&b.AddPci(0, 30, 0, 1), &b.AddPci(1, 3, 0, 0)};
  v.device->barMask = {0xFC00000C, 0xFFFFFFFF, 0xFF000000, 0, 0x0000FF01, 0};  // 64 MB wide, 16 MB, 256 ports
  return v;
}

TEST_F(Frame, VideoSetupProgramsThePathWindowsRegistersAndFonts) {
  VideoBoard v = AddVideo(b);
  b.vgaPorts[VGA_SEQUENCER_DATA] = 0x03;
  u32 result = 99;
  RunOnLowStack([&] { result = VideoSetup(); });
  ASSERT_EQ(result, 0u);
  // Bus numbers and decoding.
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x18, 1), 0u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x19, 1), 1u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x1A, 1), 1u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x3E, 2) & 0x8, 0x8u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x04, 2) & 0x3, 0x3u);
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x04, 2) & 0x3, 0x3u);
  // Largest register first, natural alignment, upper half 0.
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x10, 4), 0xF000000Cu);
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x14, 4), 0u);
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x18, 4), 0xF4000000u);
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x20, 4), 0xF001u);
  // The bridge forwards exactly that; the prefetchable window is empty.
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x20, 2), 0xF000u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x22, 2), 0xF4F0u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x1C, 1), 0xF0u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x1D, 1), 0xF0u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x24, 2), 0xFFF0u);
  EXPECT_EQ(b.PciRead(0, 30, 0, 0x26, 2), 0u);
  // The hook after the windows.
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x44, 2), 0x3C0Au);
  EXPECT_EQ(b.PciRead(1, 3, 0, 0x4A, 1), 0x11u);
  EXPECT_EQ(b.WritesTo(VGA_DAC_WRITE_INDEX), std::vector<u32>{30});
  // Fonts in plane 2: 32 bytes per character, lines past 16 and characters
  // outside each font's range cleared.
  auto cell = [&](u32 map, u32 c, u32 line) { return b.MemRead(0xA0000 + map * 0x4000 + c * 32 + line, 1); };
  const u8* text = TextFontData();
  u32 lit = 0;
  for (u32 line = 0; line < 16; ++line) {
    EXPECT_EQ(cell(0, 'A', line), text[('A' - 32) * 16 + line]);
    lit += cell(0, 'A', line) != 0;
  }
  EXPECT_GT(lit, 8u);
  EXPECT_EQ(cell(0, 'A', 16), 0u);
  EXPECT_EQ(b.memory.count(0xA0000 + 'A' * 32 + 31), 1u);
  EXPECT_EQ(cell(0, 200, 5), 0u);
  EXPECT_EQ(cell(2, 129, 0), 0xFFu);
  EXPECT_EQ(cell(2, 130, 15), 0u);
  EXPECT_EQ(cell(2, 131, 15), 0xFFu);
  // The plane switch around the copy puts back what it found.
  EXPECT_EQ(b.vgaPorts[VGA_SEQUENCER_DATA], 0x03);
  EXPECT_EQ(b.WritesTo(VGA_MISC_OUTPUT), std::vector<u32>{0x67});
}

TEST_F(Frame, VideoSetupFailures) {
  struct Case {
    const char* what;
    std::function<void(FakeBoard&, VideoBoard&)> fault;
    u32 result;
  };
  const Case cases[] = {
      {"other processor vendor", [](FakeBoard& fb, VideoBoard&) { fb.vendor[2] ^= 1; }, 4},
      {"no bridge on the path", [](FakeBoard&, VideoBoard& v) { v.bridge->space[0x0E] = 0; }, 1},
      {"bridge at the end", [](FakeBoard&, VideoBoard& v) { v.device->space[0x0E] = 0x81; }, 1},
      {"memory window too small", [](FakeBoard&, VideoBoard& v) { v.device->barMask[2] = 0xF0000000; }, 3},
      {"I/O window too small", [](FakeBoard&, VideoBoard& v) { v.device->barMask[4] = 0xFFFFE001; }, 3},
  };
  for (const auto& c : cases) {
    FakeBoard fresh;
    board = &fresh;
    VideoBoard v = AddVideo(fresh);
    c.fault(fresh, v);
    u32 result = 99;
    RunOnLowStack([&] { result = VideoSetup(); });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(fresh.unanswered, 0) << c.what;
  }
  board = &b;
}

TEST_F(Frame, SplashOncePerPowerOn) {
  AddVideo(b);
  b.cmos[0x7B] = 0x00;
  b.platform[0x10] = 0x41;
  RunOnLowStack([] { SplashScreen(); });
  EXPECT_EQ(b.ScreenRow(20), std::string(23, ' ') + "Configuring Memory. Please Wait...");
  EXPECT_EQ(b.platform[0x10], 0x43);
  EXPECT_EQ(b.Cursor(), 20u * 160 + (23 + 34) * 2);

  // The second entry after a reset that kept power shows nothing.
  ConsoleClear();
  b.portWrites.clear();
  RunOnLowStack([] { SplashScreen(); });
  EXPECT_EQ(b.ScreenRow(20), "");
  EXPECT_EQ(b.portWrites, (std::vector<std::pair<u16, u32>>{{0xE0, 0x10}}));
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
