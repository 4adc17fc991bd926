// Stage 7: identify the buffers over SMBus before the links train, and
// choose each DDR channel's pad scan descriptor set.
#include "../MemCheckpoint.h"
#include "../spd/Spd.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus InitAmbSpecific(Host& host) {
  MemCheckpoint(host.Socket, host.Branch, kCheckpointBufferSpecific, 0x4D415370);
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    TRAIN_TRY(SelectSmbusSegment(host, host.Branch, smi));
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
      u32 id = 0, revision = 0;
      TRAIN_TRY(ReadAmbSmb(host, channel, BUF_IDENTIFICATION, &id));
      TRAIN_TRY(ReadAmbSmb(host, channel, BUF_REVISION, &revision));
      channel.BufferId = id;
      channel.BufferRevision = static_cast<u8>(revision);
      host.MbRevision = static_cast<u8>(revision);
      TraceMessage(TRACE_TRAIN, "MRC - MB[Ch%d,Amb%d] RID = %2x\n", smi, ddr, revision & 0xFF);
      channel.PadSet = host.MbType == 2 ? 0 : 1;
      if (host.MbType == 1 && !BufferRevisionAtLeast(channel, kAnyBuffer, 0x20)) {
        TraceMessage(TRACE_TRAIN, "MRC - Unsupported MB1 (RevId = %02x) stepping!\n", revision & 0xFF);
        return MRC_AMB_NOT_COMPATIBLE;
      }
    }
    const HostDdrChannel* d = host.Smi[smi].Ddr;
    if (d[0].BufferRevision != d[1].BufferRevision || d[0].BufferId != d[1].BufferId) return MRC_AMB_NOT_COMPATIBLE;
    if (smi == 1) {
      const HostDdrChannel& first = host.Smi[0].Ddr[0];
      if (first.BufferRevision != d[0].BufferRevision || first.BufferId != d[0].BufferId)
        return MRC_AMB_NOT_COMPATIBLE;
    }
    // Read into a local: the record is packed, its field may be misaligned.
    u32 state = 0;
    const MrcStatus read = ReadAmbSmb(host, d[0], BUF_SMI_STATE, &state);
    host.Smi[smi].BufferState = state;
    if (read != MRC_SUCCESS) return read;
  }
  return MRC_SUCCESS;
}

}  // namespace sillet
