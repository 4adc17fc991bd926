// Stage 1 of a branch: the listed SPD bytes of every slot into the SPD
// cache. A slot that does not answer a byte twice is empty; a slot whose
// cached byte 2 is non-zero gives its DDR channel DIMMs.
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../MrcAssert.h"
#include "SpdPartRule.h"
#include "Spd.h"

namespace sillet {

namespace {


// Reads the list into the slot's cache; returns with byte 2 cleared when
// some byte fails twice.
void ReadSlot(Host& host, u32 descriptor, u8* cache) {
  for (u32 i = 0; i < kSpdListLength; ++i) {
    const u8 byte = kSpdByteList[i];
    u8 value = 0;
    if (ReadSmb(host, descriptor, byte, 1, &value) != MRC_SUCCESS) {
      const MrcStatus retry = ReadSmb(host, descriptor, byte, 1, &value);
      if (retry != MRC_SUCCESS) {
        cache[kSpdDeviceType] = 0;
        TraceMessage(TRACE_MRC, "MRC - SMB Read retry on Dimm SPD failed with Status = 0x%x.  Dimm isn't present.\n",
                     retry);
        return;
      }
      TraceMessage(TRACE_MRC, "MRC - SMB Read retry on Dimm SPD Passed with Status = 0x%x\n", retry);
    }
    cache[byte] = value;
  }
}

void DumpSlot(const u8* cache, u32 ddr, u32 smi, u32 slot) {
  TraceMessage(TRACE_MRC, "\nSPD DATA DUMP(CH%d, AMB%d, DIMM%d):", ddr, smi, slot);
  for (u32 i = 0; i < kSpdCacheBytes; ++i) {
    if (i % 16 == 0) TraceMessage(TRACE_MRC, "\n");
    TraceMessage(TRACE_MRC, "%02x ", cache[i]);
  }
  TraceMessage(TRACE_MRC, "\n");
}

}  // namespace

MrcStatus ReadSpdData(Host& host) {
  TraceMessage(TRACE_MRC, "MRC - ReadSpdData[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointReadSpd, Tag('M', 'S', 'P', 'D'));
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    const MrcStatus selected = SelectSmbusSegment(host, host.Branch, smi);
    if (selected != MRC_SUCCESS) return selected;
    for (u32 ddr = 0; ddr < kDdrChannels; ++ddr) {
      HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      for (u32 slot = 0; slot < kDimmSlots; ++slot) {
        u8* cache = host.Spd[smi][ddr][slot];
        ReadSlot(host, channel.Dimm[slot].SpdAddress, cache);
        if (cache[kSpdDeviceType] == 0) continue;
        channel.HasDimms = 1;
        DumpSlot(cache, ddr, smi, slot);
      }
    }
  }

  if (host.Options2 & kOption2SpdCrcAndProtect) {
    MrcStatus status = CheckSpdCrc(host);
    if (status != MRC_SUCCESS) return status;
    status = EnableSpdPwp(host);
    if (status != MRC_SUCCESS) return status;
  }

  for (u32 smi = 0; smi < kSmiChannels; ++smi)
    for (u32 ddr = 0; ddr < kDdrChannels; ++ddr)
      for (u32 slot = 0; slot < kDimmSlots; ++slot)
        if (SpdPartNeedsWriteVrefOff(host.Spd[smi][ddr][slot])) host.Options &= ~kOptionWriteVrefTraining;

  TraceMessage(TRACE_MRC, "MRC - ReadSpdData[END]\n");
  return MRC_SUCCESS;
}

}  // namespace sillet
