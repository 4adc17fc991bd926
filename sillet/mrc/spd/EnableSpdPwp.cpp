// The SPD write-protect test: byte 59 is written with its complement; an
// EEPROM that takes the write gets the value back, is sent the permanent
// software write protect (any transfer at slave address 0110xxxx) and is
// tried again. Byte 59 always ends with the value it had.
//
// After a write the EEPROM NACKs for about 5 ms while it programs the
// byte, so each read-back repeats until it succeeds, for at most 20 ms.
#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "Spd.h"

namespace sillet {

namespace {

constexpr u8 kTestByte = 59;
constexpr u32 kReadBackMicroseconds = 20000;

MrcStatus ReadUntilAnswered(Host& host, u32 descriptor, u8 byte, u8* value) {
  const u64 start = ReadUncoreClock(host.Socket);
  for (;;) {
    const MrcStatus status = ReadSmb(host, descriptor, byte, 1, value);
    if (status == MRC_SUCCESS || ElapsedMicroseconds(&host, start) >= kReadBackMicroseconds) return status;
  }
}

// Writes value to byte 59 (a refused write is part of the test) and reads
// the byte back.
MrcStatus WriteAndReadBack(Host& host, u32 descriptor, u8 value, u8* readBack) {
  WriteSmb(host, descriptor, kTestByte, 1, &value);
  return ReadUntilAnswered(host, descriptor, kTestByte, readBack);
}

MrcStatus TestSlot(Host& host, u32 descriptor, u8 testByte, u8 ddr, u8 smi, u8 slot) {
  TraceMessage(TRACE_MRC, "\nMRC - Test the SPD device to determine if PSWP or SWP is enabled\n");
  u8 tempByte = 0, restored = 0;
  MrcStatus status = WriteAndReadBack(host, descriptor, static_cast<u8>(~testByte), &tempByte);
  if (status != MRC_SUCCESS) return status;
  TraceMessage(TRACE_MRC, "MRC - testByte = %x, tempByte = %x\n", testByte, tempByte);

  if (tempByte != testByte) {
    TraceMessage(TRACE_MRC, "MRC - Write is enabled \n");
    status = WriteAndReadBack(host, descriptor, testByte, &restored);
    if (status != MRC_SUCCESS) return status;
    TraceMessage(TRACE_MRC, "MRC - Enabling SPD permanent software write protect\n");
    const u8 address = SmbusSlaveAddress(descriptor);
    const u32 protect = SmbusWithSlaveAddress(descriptor, static_cast<u8>(0x60 | (address & 0x0F)));
    u8 ignored = 0;
    status = ReadUntilAnswered(host, protect, kTestByte, &ignored);
    if (status != MRC_SUCCESS) return status;
    status = WriteAndReadBack(host, descriptor, static_cast<u8>(~testByte), &tempByte);
    if (status != MRC_SUCCESS) return status;
    TraceMessage(TRACE_MRC, "MRC - testByte = %x, tempByte = %x\n", testByte, tempByte);
  }

  if (tempByte == testByte) {
    TraceMessage(TRACE_MRC, "MRC - SPD write protect test passed on CH%d, AMB%d, DIMM%d\n", ddr, smi, slot);
    return MRC_SUCCESS;
  }
  status = WriteAndReadBack(host, descriptor, testByte, &restored);
  if (status != MRC_SUCCESS) return status;
  TraceMessage(TRACE_MRC, "MRC - SPD write protect is not supported on CH%d, AMB%d, DIMM%d\n", ddr, smi, slot);
  return MRC_SUCCESS;
}

}  // namespace

MrcStatus EnableSpdPwp(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - EnableSpdPwp[START]\n");
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    const MrcStatus selected = SelectSmbusSegment(host, host.Branch, smi);
    if (selected != MRC_SUCCESS) return selected;
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      if (!channel.HasDimms) continue;
      for (u8 slot = 0; slot < kDimmSlots; ++slot) {
        const u8* cache = host.Spd[smi][ddr][slot];
        if (cache[kSpdDeviceType] == 0) continue;
        // CheckSpdCrc has just read byte 59 (inside every CRC range) into
        // the cache.
        const MrcStatus status = TestSlot(host, channel.Dimm[slot].SpdAddress, cache[kTestByte], ddr, smi, slot);
        if (status != MRC_SUCCESS) return status;
      }
    }
  }
  TraceMessage(TRACE_MRC, "\nMRC - EnableSpdPwp[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
