// Brings one rank out of reset the JEDEC way: the register's control words
// (once per DIMM or per chip select pair), MR2, MR3, MR1, MR0, then a long
// ZQ calibration. The Host keeps what each mode register received.
#include "ModeRegisterValues.h"
#include "ProgramRegister.h"
#include "RegisterControlWords.h"
#include "TrainCommon.h"

namespace sillet {

namespace {
constexpr u32 kZqLongAddress = 0x4000000;  // A10 set
}

MrcStatus JedecInitRank(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank) {
  HostDdrChannel& channel = host.Smi[smi].Ddr[ddr];
  HostDimm& dimm = channel.Dimm[slot];
  const HostRankRecord& record = RankOf(host, ddr, slot, rank);
  const u8 rawCard = host.Spd[smi][ddr][slot][62] & 0x1F;

  MicroSecondDelay(&host, 1);
  if (RawCardProgramsRankZeroOnly(rawCard) ? rank == 0 : (rank & 1) == 0)
    TRAIN_TRY(ProgramRegister(host, smi, ddr, slot, rank));
  MicroSecondDelay(&host, 6);

  // The mode register words sit in a packed record: written through the
  // record, never through a pointer that would lose the packing.
  const u8 row = rank & 3;
  dimm.Mr[row][2] = Mr2Value(host.Cwl, record.RttWr, dimm.ThermalOptions, channel.RefreshFlags);
  TRAIN_TRY(MrsWrite(host, smi, ddr, slot, rank, dimm.Mr[row][2], 2));
  dimm.Mr[row][3] = 0;
  TRAIN_TRY(MrsWrite(host, smi, ddr, slot, rank, dimm.Mr[row][3], 3));
  dimm.Mr[row][1] = Mr1Value(record.RttNom, dimm.X4 != 0, (host.Options & kOptionAdditiveLatency) != 0);
  TRAIN_TRY(MrsWrite(host, smi, ddr, slot, rank, dimm.Mr[row][1], 1));
  if (host.MbType == 2)
    TRAIN_TRY(WriteAmbCfgInband(host, smi, channel.ChannelId, BufferMr1Shadow(slot, rank), dimm.Mr[row][1]));
  dimm.Mr[row][0] = Mr0Value(host.DdrFrequency, host.Clocks.nCL, host.PowerDownMode == 1);
  TRAIN_TRY(MrsWrite(host, smi, ddr, slot, rank, dimm.Mr[row][0], 0));

  TRAIN_TRY(ResetFifoCore(host, smi, channel.ChannelId));
  MicroSecondDelay(&host, 10);
  TRAIN_TRY(DCalCommand(host, smi, channel.ChannelId, slot, rank, kZqLongAddress, kDcalZq));
  MicroSecondDelay(&host, 6);
  return MRC_SUCCESS;
}

}  // namespace sillet
