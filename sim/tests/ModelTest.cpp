// Devices of the model, driven directly through the per-processor calls.
#include <gtest/gtest.h>

#include "Checks.h"
#include "model/Machine.h"
#include "model/devices/Cmos.h"
#include "model/devices/Uncore.h"
#include "model/devices/VgaMemory.h"

namespace sim {
namespace {

// Base of each socket's local register window: an access at kWindow + offset reaches the register
// at that offset in the socket of the processor making the access.
constexpr u32 kWindow = 0xFEB20000;
// Configuration base that mmcfg_base reports for a socket after enable_mmcfg has run on it;
// csr_address builds its addresses on top of this value.
constexpr u32 kMmcfg = 0x80000000;

// Packs a register offset into a configuration address: bus 255 - socket at bit 20, offset bits 11
// and up as the device at bit 15, offset bits 8-10 as the function at bit 12, and the low byte as
// the register. For socket 2 and offset 0x4D8: bus 0xFD gives 0x0FD00000, device 0, function 4
// gives 0x4000, register 0xD8, so the result is 0x8FD040D8.
u32 csr_address(int socket, u16 offset) {
  return kMmcfg | u32(255 - socket) << 20 | u32(offset >> 11) << 15 | u32((offset >> 8) & 7) << 12 | (offset & 0xFF);
}

// Writes 0x8 to register 0x40E0 through the caller's own local window, so only that processor's
// socket gets a configuration base.
void enable_mmcfg(Machine& m, int cpu) { m.mem_write(cpu, kWindow + 0x40E0, 4, 0x8); }

// Shows three things: register 0x060 reads back the socket number, a write from socket 1 stays
// invisible to socket 0, and a one-byte read at 0x4D9 returns bits 8-15 of 0x1234.
TEST(Uncore, LocalWindowReachesTheExecutingSocketOnly) {
  Machine m(TestPlatform(2));
  EXPECT_EQ(m.mem_read(0, kWindow + 0x060, 4), 0u);  // socket id register
  EXPECT_EQ(m.mem_read(1, kWindow + 0x060, 4), 1u);
  m.mem_write(1, kWindow + 0x4D8, 4, 0x1234);
  EXPECT_EQ(m.mem_read(1, kWindow + 0x4D8, 4), 0x1234u);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x4D8, 4), 0u);
  EXPECT_EQ(m.mem_read(1, kWindow + 0x4D9, 1), 0x12u);  // byte lanes
  EXPECT_TRUE(NoViolations(m));
}

TEST(Uncore, MmcfgUsesTheAccessingSocketsBaseAndBus255MinusSocket) {
  Machine m(TestPlatform(3));
  // Without a base on socket 0, the window is not there.
  EXPECT_EQ(m.mem_read(0, csr_address(2, 0x4D8), 4), 0xFFFFFFFFu);
  // The failed read returns all ones and records exactly one violation, tagged with the processor
  // and the address that was used.
  ASSERT_EQ(m.violations().size(), 1u);
  EXPECT_EQ(m.violations()[0].cpu, 0);
  EXPECT_EQ(m.violations()[0].address, csr_address(2, 0x4D8));

  enable_mmcfg(m, 0);
  EXPECT_EQ(m.mmcfg_base(0), kMmcfg);
  EXPECT_EQ(m.mmcfg_base(1), 0u);  // each socket has its own base
  EXPECT_EQ(csr_address(2, 0x4D8), 0x8FD040D8u);
  m.mem_write(0, csr_address(2, 0x4D8), 4, 0xCAFE);
  // Socket 0 wrote through configuration space on bus 0xFD, and the value is visible in socket 2's
  // own local window.
  EXPECT_EQ(m.mem_read(2, kWindow + 0x4D8, 4), 0xCAFEu);
  EXPECT_EQ(m.mem_read(0, csr_address(2, 0x060), 4), 2u);
  // 64-bit access splits into two registers.
  m.mem_write(2, kWindow + 0x4DC, 4, 0x55);
  // The 8-byte read takes 0x4D8 as the low half and 0x4DC as the high half: 0x55 << 32 | 0xCAFE.
  EXPECT_EQ(m.mem_read(0, csr_address(2, 0x4D8), 8), 0x000000550000CAFEull);
  // The count is still the single violation from before the base was set, so none of the later
  // accesses were refused.
  EXPECT_EQ(m.violations().size(), 1u);
}

TEST(Uncore, UnansweredConfigurationAccessesAreViolations) {
  Machine m(TestPlatform(2));
  enable_mmcfg(m, 0);
  // Socket 3 maps to bus 0xFC, but this machine has only sockets 0 and 1.
  EXPECT_EQ(m.mem_read(0, csr_address(3, 0x060), 4), 0xFFFFFFFFu);  // socket 3 is empty
  // Adding 0x100 moves the access past the 256-byte register field, and the 2-byte read returns
  // all ones at its own width.
  EXPECT_EQ(m.mem_read(0, csr_address(0, 0x060) + 0x100, 2), 0xFFFFu);  // beyond 256 bytes
  // 0x80 << 20 puts 0x80 in the bus field, and no socket maps to bus 0x80.
  m.mem_write(0, kMmcfg | 0x80u << 20, 4, 1);  // a bus nobody claims
  ASSERT_EQ(m.violations().size(), 3u);
  EXPECT_EQ(m.violations()[0].space, Space::Config);
  // The message names the bus, 255 - 3 = 0xFC for the empty socket 3.
  EXPECT_NE(m.violations()[0].what.find("bus 0xFC"), std::string::npos);
  EXPECT_TRUE(m.violations()[2].write);
  EXPECT_FALSE(NoViolations(m));
}

TEST(Uncore, ResetValuesFromTheDescription) {
  Platform p = TestPlatform(1);
  p.sockets[0].uncore[0x060] = 0x302;  // node mode 3, id 2: a fault
  p.sockets[0].uncore[0x4DC] = 0x1;
  Machine m(std::move(p));
  EXPECT_EQ(m.mem_read(0, kWindow + 0x060, 4), 0x302u);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x4DC, 4), 0x1u);
}

// 133 ticks per microsecond times 3 is about 400, and 3.2 us gives 426. Reading the low word at
// 0x2E0 samples the counter live, and later reads at 0x2E8 and 0x2EC return the sampled words.
TEST(UncoreCounter, LiveReadLatchesBothWordsAndAdvances133PerMicrosecond) {
  Machine m(TestPlatform(1));
  const u32 first = m.mem_read(0, kWindow + 0x2E0, 4);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2E8, 4), first);
  m.advance(0, 3 * kMicrosecond);  // 400 ticks
  const u32 second = m.mem_read(0, kWindow + 0x2E0, 4);
  EXPECT_EQ(second - first, 426u);  // 3.2 us: the wait and two 100 ns accesses
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2E8, 4), second);
  m.mem_write(0, kWindow + 0x2E0, 4, 0);  // read-only
  // 15 s is about 2e9 ticks, below 2^32, so the high word stays 0. The 0x2E0 read must come first
  // so that 0x2EC returns a fresh sample.
  m.advance(0, 15 * kSecond);
  m.mem_read(0, kWindow + 0x2E0, 4);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2EC, 4), 0u);  // 2e9 ticks: high word still 0
  // After 45 s in total the counter holds about 6e9 ticks; dividing by 2^32 gives 1 in the high
  // word.
  m.advance(0, 30 * kSecond);
  m.mem_read(0, kWindow + 0x2E0, 4);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2EC, 4), 1u);  // 6e9 ticks
}

// The start value 2^48 - 10 reads as high word 0xFFFF and low word 0xFFFFFFF6. About 133 ticks
// later the 48-bit value has wrapped, so the low word is small and the high word is 0.
TEST(UncoreCounter, StartValueNearTheTopWrapsAt48Bits) {
  Platform p = TestPlatform(1);
  p.sockets[0].counter_start = (u64(1) << 48) - 10;
  Machine m(std::move(p));
  m.mem_read(0, kWindow + 0x2E0, 4);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2EC, 4), 0xFFFFu);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2E8, 4), 0xFFFFFFF6u);
  m.advance(0, kMicrosecond);
  EXPECT_LT(m.mem_read(0, kWindow + 0x2E0, 4), 200u);
  EXPECT_EQ(m.mem_read(0, kWindow + 0x2EC, 4), 0u);
}

// counter_stuck is set for socket 1 only; socket 1 keeps its counter_start after a second, while
// socket 0's counter advances.
TEST(UncoreCounter, StuckCounterNeverMoves) {
  Platform p = TestPlatform(2);
  p.sockets[1].counter_stuck = true;
  p.sockets[1].counter_start = 777;
  Machine m(std::move(p));
  m.advance(0, kSecond);
  m.advance(1, kSecond);
  EXPECT_EQ(m.mem_read(1, kWindow + 0x2E0, 4), 777u);
  EXPECT_GT(m.mem_read(0, kWindow + 0x2E0, 4), 0u);  // the other socket's still runs
}

// Line status register 0x2FD, bit 5, reports the transmitter empty. Setting bit 7 of line control
// 0x2FB (0x83) sends the next 0x2F8 write to the divisor, and 0x03 turns transmitting back on.
TEST(Uart, CapturesBytesAndReportsTheTransmitterEmpty) {
  Machine m(TestPlatform(1));
  EXPECT_EQ(m.io_read(0, 0x2FD, 1) & 0x20, 0x20u);
  for (char c : std::string("ok\r\n")) m.io_write(0, 0x2F8, 1, static_cast<u8>(c));
  m.io_write(0, 0x2FB, 1, 0x83);  // divisor latch: not transmitted
  m.io_write(0, 0x2F8, 1, 0x01);
  m.io_write(0, 0x2FB, 1, 0x03);
  EXPECT_EQ(m.serial_output(), "ok\r\n");
  EXPECT_TRUE(NoViolations(m));
}

TEST(Uart, StuckFaultHoldsLineStatusBit5Clear) {
  Platform p = TestPlatform(1);
  p.uart_stuck = true;
  Machine m(std::move(p));
  EXPECT_EQ(m.io_read(0, 0x2FD, 1) & 0x20, 0u);
}

// Text cells are 2 bytes, character low and attribute high, with 160 bytes per row. Row 2, column
// 3 starts at 0xB8000 + 320 + 6. The dump holds 25 newline-ended rows, with blank rows empty and
// trailing blanks dropped.
TEST(Vga, TextPageConsoleStateAndScreenDump) {
  Machine m(TestPlatform(1));
  const char* hello = "Hello";
  for (int i = 0; hello[i]; ++i) m.mem_write(0, 0xB8000 + 160 * 2 + 2 * (3 + i), 2, 0x0700u | u8(hello[i]));
  m.mem_write(0, VgaMemory::kCursor, 4, 160 * 3);
  m.mem_write(0, VgaMemory::kAttribute, 1, 0x1F);
  auto* vga = m.find_device<VgaMemory>();
  ASSERT_NE(vga, nullptr);
  EXPECT_EQ(vga->cursor(), 480u);
  EXPECT_EQ(vga->attribute(), 0x1F);
  EXPECT_EQ(vga->attribute_at(2, 3), 0x07);
  const std::string text = m.vga_text();
  EXPECT_EQ(text, "\n\n   Hello\n" + std::string(22, '\n'));
  EXPECT_EQ(m.mem_read(0, 0xB8000 + 160 * 2 + 6, 1), u32('H'));
  EXPECT_TRUE(NoViolations(m));
}

// Each write is logged with the writing processor, that processor's own time and the value. The
// port 0x80 write carries socket 1's 5 us.
TEST(CheckpointPorts, WritesAreLoggedWithWriterAndTime) {
  Machine m(TestPlatform(2));
  m.advance(1, 5 * kMicrosecond);
  m.io_write(1, 0x80, 1, 0xA3);
  m.io_write(0, 0xE8, 4, 0x51533332);
  m.io_write(0, 0xCA2, 1, 0x8D);
  ASSERT_EQ(m.port_log().size(), 3u);
  EXPECT_EQ(m.port_log()[0].cpu, 1);
  EXPECT_EQ(m.port_log()[0].time, 5 * kMicrosecond);
  EXPECT_EQ(m.port_log()[1].value, 0x51533332u);
  EXPECT_EQ(m.io_read(0, 0x80, 1), 0xA3u);  // reads return the last value
  EXPECT_EQ(m.io_read(0, 0xE8, 4), 0x51533332u);
  EXPECT_TRUE(NoViolations(m));
}

// Ports 0x70/0x71 reach the standard bank and 0x72/0x73 the extended bank. Bit 7 of the 0x70 index
// is masked off.
TEST(Cmos, StandardAndExtendedBanksAndClock) {
  Platform p = TestPlatform(1);
  p.cmos[0x7B] = 0x01;
  p.cmos_extended[0x7E] = 0x10;
  Machine m(std::move(p));
  m.io_write(0, 0x70, 1, 0x80 | 0x7B);  // NMI mask bit ignored for the index
  EXPECT_EQ(m.io_read(0, 0x71, 1), 0x01u);
  m.io_write(0, 0x72, 1, 0x7E);
  EXPECT_EQ(m.io_read(0, 0x73, 1), 0x10u);
  m.io_write(0, 0x73, 1, 0x30);
  EXPECT_EQ(m.find_device<Cmos>()->extended(0x7E), 0x30);
  // 61 s reads as minute 1 and second 1 in the clock registers 0x02 and 0x00.
  m.advance(0, 61 * kSecond);
  m.io_write(0, 0x70, 1, 0x02);
  EXPECT_EQ(m.io_read(0, 0x71, 1), 0x01u);  // minutes, BCD
  m.io_write(0, 0x70, 1, 0x00);
  EXPECT_EQ(m.io_read(0, 0x71, 1), 0x01u);  // seconds
}

// MSR 0x52 written on processor 0 stays 0 on processor 1. CPUID leaf 1 puts the socket's APIC id
// in EBX bits 24-31.
TEST(Processor, MsrsAndCpuidArePerProcessor) {
  Platform p = TestPlatform(2);
  p.sockets[1].apic_id = 0x20;
  Machine m(std::move(p));
  m.msr_write(0, 0x52, 0x82);
  EXPECT_EQ(m.msr_read(0, 0x52), 0x82u);
  EXPECT_EQ(m.msr_read(1, 0x52), 0u);
  u32 regs[4];
  m.cpuid(1, 1, 0, regs);
  EXPECT_EQ(regs[0], 0x206F2u);
  EXPECT_EQ(regs[1] >> 24, 0x20u);  // initial APIC id
  EXPECT_TRUE(NoViolations(m));
  // An unimplemented MSR reads as all ones and adds one violation in the Msr space; there were
  // none before this read.
  EXPECT_EQ(m.msr_read(0, 0x1234), ~0ull);  // not implemented
  ASSERT_EQ(m.violations().size(), 1u);
  EXPECT_EQ(m.violations()[0].space, Space::Msr);
}

// Unwritten RAM reads 0. The 8-byte write is little-endian, so its upper dword lands at +4. The
// 3-byte block ends at 0x9FFFF, just below 0xA0000. 0xF0000000 has nothing behind it, so it reads
// all ones and adds one violation.
TEST(Memory, SparseSystemMemoryAndHoles) {
  Machine m(TestPlatform(1));
  EXPECT_EQ(m.mem_read(0, 0x100000, 4), 0u);
  m.mem_write(0, 0x10BCB8, 8, 0x1122334455667788ull);
  EXPECT_EQ(m.mem_read(0, 0x10BCBC, 4), 0x11223344u);
  const u8 block[3] = {1, 2, 3};
  m.mem_write_block(0, 0x9FFFD, block, 3);
  u8 back[3] = {};
  m.mem_read_block(0, 0x9FFFD, back, 3);
  EXPECT_EQ(back[2], 3);
  EXPECT_TRUE(NoViolations(m));
  EXPECT_EQ(m.mem_read(0, 0xF0000000, 4), 0xFFFFFFFFu);  // nothing there
  EXPECT_EQ(m.violations().size(), 1u);
}

}  // namespace
}  // namespace sim
