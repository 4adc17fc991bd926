// What the memory stage leaves behind once memory is installed: the status
// report on the trace channel, the quick memory test through the programmed
// decoders, and the two self-describing structures for the host firmware
// (the extended self-test results and the rank margins), written beside the
// copies of SYSTEM_MEMORY and of the discovery list.
//
// The structures are composed in a buffer by pure code over the discovery
// list (Compose*, tested on tables) and then copied to their fixed
// physical addresses by the Build* operations, which add the CMOS and RTC
// reads and the trace.
#pragma once

#include "../../frame/Types.h"
#include "../../platform/DiscoveryList.h"
#include "../WarningLog.h"
#include "../map/SystemMemory.h"

namespace sillet {

// The output area: the two structures sit right after the saved host
// parameter block, each with room for 2,321 bytes.
inline constexpr PhysAddr kExtendedTestInfoAddress = 0x10CDD1;
inline constexpr PhysAddr kMarginInfoAddress = 0x10D6E2;
inline constexpr u32 kOutputStructureRoom = 2321;
static_assert(kExtendedTestInfoAddress + kOutputStructureRoom == kMarginInfoAddress);

// OEM_EXTENDED_MEMORY_TEST_INFO: 25-byte header, 17-byte records.
inline constexpr u32 kTestInfoHeaderBytes = 25;
inline constexpr u32 kTestInfoRecordBytes = 17;
inline constexpr u32 kTestInfoMaxRecords = (kOutputStructureRoom - kTestInfoHeaderBytes) / kTestInfoRecordBytes;  // 135
inline constexpr u32 kTestInfoChecksumOffset = 24;
// OEM_DDR_MARGIN_INFO_UNION: 17-byte header, 9-byte records.
inline constexpr u32 kMarginHeaderBytes = 17;
inline constexpr u32 kMarginRecordBytes = 9;
inline constexpr u32 kMarginChecksumOffset = 16;
// Every rank of every SMI channel of every branch fits: 17 + 9 x 256.
static_assert(kMarginHeaderBytes + kMarginRecordBytes * kMaxHubs * kBranchesPerHub * 2 * 16 == kOutputStructureRoom);

// Extended self-test requests (10 + the setup value) that select a step
// table; the others select none.
inline constexpr u32 kExtendedTestFirst = 11;
inline constexpr u32 kExtendedTestLast = 13;

// CMOS 0x7E bits read by the test structure.
inline constexpr u8 kExtendedTestRan = 0x10;
inline constexpr u8 kExtendedTestOption2 = 0x20;

// RTC (index 0x70, data 0x71).
inline constexpr u16 kRtcIndexPort = 0x70;
inline constexpr u16 kRtcDataPort = 0x71;
inline constexpr u8 kRtcStatusB = 0x0B;
inline constexpr u8 kRtcBinaryMode = 0x04;

// The memory test.
inline constexpr u32 kMemoryTestPattern = 0x5AA533CC;
inline constexpr u32 kMemoryTestStep = 4096;
inline constexpr u32 kMemoryTestMaxErrors = 64;
inline constexpr u32 kLegacyHoleStart = 0xA0000;
inline constexpr u32 kLegacyHoleEnd = 0x100000;

// Trace levels of the report lines.
inline constexpr u32 kTraceStatus = 0x1;
inline constexpr u32 kTraceWarningLine = 0x10000;
inline constexpr u32 kTraceWarningData = 0x20000;
inline constexpr u32 kTraceMarginTable = 0x80000000u;

// ---- the operations (hardware and trace)
// `smap` is null before the memory map exists (the early stops): the
// working branches then show no memory lines.
void PrintStatusPerBranch(const MhubDiscoveryList& list, const SystemMemory* smap);
void PrintWarningLog(WarningLog log);
// Returns only when the test passed or found the range already tested; a
// mismatch stops the boot (0x401F).
void RunMemoryTest(u32 start, u32 length);
u32 BuildExtendedMemoryTestInfo(const MhubDiscoveryList& list);
u32 BuildDdrMarginInfo(const MhubDiscoveryList& list);
u8 RtcToBcd(u8 value);

// ---- pure composition on plain records
// The byte that makes the sum of `length` bytes 0 modulo 256, the byte at
// `checksumOffset` counted as 0.
u8 OutputChecksum(const u8* bytes, u32 length, u32 checksumOffset);

// The header fields that come from CMOS and the RTC.
struct TestInfoStamp {
  u8 Option;     // 1, or 2 with CMOS 0x7E bit 5
  u8 Time[6];    // hours, minutes, seconds, day, month, year (BCD)
};
struct ComposeResult {
  u32 Length;    // bytes composed; 0 when nothing is to be written
  u32 Records;   // records written
  u32 Dropped;   // records that did not fit
};
// OEM_EXTENDED_MEMORY_TEST_INFO from the self-test logs of every branch
// record (all four hub slots). Nothing (length 0) when no branch record
// holds a request that selects a step table. `room` is at most 2,321.
ComposeResult ComposeExtendedTestInfo(const MhubDiscoveryList& list, const TestInfoStamp& stamp, u8* out, u32 room);
// OEM_DDR_MARGIN_INFO_UNION from the rank margin records.
ComposeResult ComposeDdrMarginInfo(const MhubDiscoveryList& list, u8* out, u32 room);

}  // namespace sillet
