// The control words of a registered DIMM's register, through one of its
// ranks' chip select pair.
#include "ProgramRegister.h"

#include "RegisterControlWords.h"
#include "TrainCommon.h"

namespace sillet {

MrcStatus ProgramRegister(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank) {
  const HostDimm& dimm = host.Smi[smi].Ddr[ddr].Dimm[slot];
  const u8* spd = host.Spd[smi][ddr][slot];
  RegisterPart part{};
  part.Id = dimm.RegisterVendorId;
  part.Revision = dimm.RegisterRevision;
  part.RawCard = spd[62] & 0x1F;
  part.Organisation = spd[7];
  part.Drive70 = spd[70];
  part.Drive71 = spd[71];
  part.RankCount = dimm.RankCount;
  part.FrequencyIndex = host.DdrFrequency;
  part.VoltageChoice = host.VoltageChoice;
  const ControlWordList list = RegisterControlWords(part);
  for (u32 i = 0; i < list.Count; ++i)
    TRAIN_TRY(RcWrite(host, smi, ddr, slot, rank, list.Words[i].Value, list.Words[i].Rc));
  return MRC_SUCCESS;
}

}  // namespace sillet
