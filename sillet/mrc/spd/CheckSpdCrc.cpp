// The SPD CRC of every present slot against the CRC stored in bytes 126
// and 127. A mismatch disables the whole DDR channel (on both SMI
// channels, which run in lockstep) with warning 24.
#include "../../frame/Print.h"
#include "../MrcAssert.h"
#include "../SocketInit.h"
#include "SpdCrc.h"
#include "Spd.h"

namespace sillet {

namespace {

constexpr u8 kStoredCrcLow = 126;
constexpr u8 kStoredCrcHigh = 127;

// A CRC byte: from the cache when ReadSpdData read it, else from the SPD
// (then kept in the cache).
MrcStatus CoveredByte(Host& host, u32 descriptor, u8* cache, u8 byte, u8* value) {
  if (InSpdByteList(byte)) {
    *value = cache[byte];
    return MRC_SUCCESS;
  }
  const MrcStatus status = ReadSmb(host, descriptor, byte, 1, value);
  if (status == MRC_SUCCESS) cache[byte] = *value;
  return status;
}

}  // namespace

MrcStatus CheckSpdCrc(Host& host) {
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    const MrcStatus selected = SelectSmbusSegment(host, host.Branch, smi);
    if (selected != MRC_SUCCESS) return selected;
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      for (u8 slot = 0; slot < kDimmSlots; ++slot) {
        u8* cache = host.Spd[smi][ddr][slot];
        if (cache[kSpdDeviceType] == 0) continue;
        const u32 descriptor = host.Smi[smi].Ddr[ddr].Dimm[slot].SpdAddress;
        u16 crc = 0;
        u32 covered = kSpdCacheBytes;  // decided by byte 0, the first one processed
        for (u32 i = 0; i < covered; ++i) {
          u8 value = 0;
          const MrcStatus status = CoveredByte(host, descriptor, cache, static_cast<u8>(i), &value);
          if (status != MRC_SUCCESS) return status;
          if (i == 0) covered = SpdCrcCoverage(value);
          crc = SpdCrcStep(crc, value);
        }
        u8 low = 0, high = 0;
        MrcStatus status = ReadSmb(host, descriptor, kStoredCrcLow, 1, &low);
        if (status == MRC_SUCCESS) status = ReadSmb(host, descriptor, kStoredCrcHigh, 1, &high);
        if (status != MRC_SUCCESS) return status;
        cache[kStoredCrcLow] = low;
        cache[kStoredCrcHigh] = high;
        if (crc == static_cast<u16>(low | (high << 8))) {
          TraceMessage(TRACE_MRC, "MRC - SPD CRC check passed on (CH%d, AMB%d, DIMM%d)\n", ddr, smi, slot);
          continue;
        }
        TraceMessage(TRACE_MRC, "MRC - WARNING: SPD CRC corruption is detected on (CH%d, AMB%d, DIMM%d)\n", ddr, smi,
                     slot);
        LogWarning(host, kWarnSpdCrcMismatch, smi, static_cast<u8>(ddr * 4 + slot), 255);
        status = DisableDdrChannel(host, ddr, kDisableChannel, kFailSpdCrc);
        if (status != MRC_SUCCESS) return status;
      }
    }
  }
  return MRC_SUCCESS;
}

}  // namespace sillet
