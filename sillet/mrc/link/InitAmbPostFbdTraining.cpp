// Stage 12: the link health test, then the first in-band settings of each
// buffer (once per branch).
#include "../../frame/Print.h"
#include "../MemCheckpoint.h"
#include "../McRegisters.h"
#include "LinkRegisters.h"
#include "SmiLink.h"

namespace sillet {

namespace {

// All settings go through DDR channel 0's ChannelId. Each step runs only after the previous one
// succeeds, so the first failure is returned and later registers stay untouched.
MrcStatus FirstInbandSettings(Host& host, u8 smi) {
  const u8 id = host.Smi[smi].Ddr[0].ChannelId;
  MrcStatus status = ModifyAmbCfgInband(host, smi, id, MB_108C, Bit(3) | Bit(0), 0);
  if (status == MRC_SUCCESS) status = ModifyAmbCfgInband(host, smi, id, MB_108A, 0x8000, 0x8000);
  if (status == MRC_SUCCESS) status = WriteAmbCfgInband(host, smi, id, MB_107C, 0);
  if (status == MRC_SUCCESS) status = WriteAmbCfgInband(host, smi, id, MB_1090, 0xF000017F);
  if (status == MRC_SUCCESS) status = WriteAmbCfgInband(host, smi, id, MB_1094, 0xF000017F);
  if (status == MRC_SUCCESS) status = WriteAmbCfgInband(host, smi, id, MB_1078, 0xFF);
  // This runs only when Options2 bit 0 or bit 2 is set. Bits 14:13 become 3 when the low two bits
  // read 1, and 1 when they read 2. In any other case the value read is written back unchanged.
  if (status == MRC_SUCCESS && (host.Options2 & 5)) {
    u32 v = 0;
    status = ReadAmbCfgInband(host, smi, id, MB_7058, &v);
    if (status == MRC_SUCCESS) {
      if ((v & 3) == 1) v = ReplaceBits(v, FieldMask(14, 13), FieldValue(14, 13, 3));
      else if ((v & 3) == 2) v = ReplaceBits(v, FieldMask(14, 13), FieldValue(14, 13, 1));
      status = WriteAmbCfgInband(host, smi, id, MB_7058, v);
    }
  }
  return status;
}

}  // namespace

MrcStatus InitAmbPostFbdTraining(Host& host) {
  TraceMessage(kTraceLink, "MRC - InitAmbPostFbdTraining[START]\n");
  MemCheckpoint(host.Socket, host.Branch, kCheckpointBufferPostTraining, 0x4D43496E);
  MrcStatus status = SmiLinkHealthTest(host);
  if (status != MRC_SUCCESS) return status;
  // The health test runs on every call, but the settings are applied once per branch.
  // PostTrainingDone is set only after both SMI channels succeed, so after a failure a later call
  // redoes them.
  if (host.PostTrainingDone) return MRC_SUCCESS;
  for (u8 smi = 0; status == MRC_SUCCESS && smi < kSmiChannels; ++smi) status = FirstInbandSettings(host, smi);
  if (status == MRC_SUCCESS) host.PostTrainingDone = 1;
  TraceMessage(kTraceLink, "MRC - InitAmbPostFbdTraining[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
