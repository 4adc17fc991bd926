// A DRAM command (MRS, ZQ calibration, register control word) through the
// buffer's command unit. A glitch on the clock enable line drops the
// command: the clock enable is off again afterwards, so it is retried.
#include "TrainCommon.h"

namespace sillet {

namespace {
constexpr u32 kAttempts = 3;
constexpr u32 kBusyPolls = 100001;  // 1 microsecond apart
constexpr u32 kKeptControlBits = 0xF807FFF0;
}  // namespace

MrcStatus DCalCommand(Host& host, u8 smi, u8 ddrId, u8 slot, u8 rank, u32 address, u32 opcode) {
  const u32 control = DcalControlRegister(host);
  const u32 cke = 1u << (slot + 2 * (rank & 1));
  const u32 rankMask = (opcode == kDcalRc ? 3u : 1u) << RankOf(host, ddrId, slot, rank).M5;
  u32 ctl = 0;
  for (u32 attempt = 0; attempt < kAttempts; ++attempt) {
    u32 config = 0;
    TRAIN_TRY(ReadAmbCfgInband(host, smi, ddrId, BUF_DRAM_CONFIG, &config));
    if (((config >> 16) & cke) == 0) TRAIN_TRY(WriteAmbCfgInband(host, smi, ddrId, BUF_DRAM_CONFIG, config | cke << 16));
    TRAIN_TRY(WriteAmbCfgInband(host, smi, ddrId, BUF_DCAL_ADDRESS, address));
    TRAIN_TRY(ReadAmbCfgInband(host, smi, ddrId, control, &ctl));
    ctl = (ctl & kKeptControlBits) | opcode | (rankMask << 19);
    TRAIN_TRY(WriteAmbCfgInband(host, smi, ddrId, control, ctl));
    u32 polls = 0;
    for (;;) {
      u32 v = 0;
      TRAIN_TRY(ReadAmbCfgInband(host, smi, ddrId, control, &v));
      if ((v & Bit(31)) == 0) break;
      if (++polls >= kBusyPolls) return MRC_AMB_INBAND_TIMEOUT;
      MicroSecondDelay(&host, 1);
    }
    TRAIN_TRY(ReadAmbCfgInband(host, smi, ddrId, BUF_DRAM_CONFIG, &config));
    if ((config >> 16) & cke) return MRC_SUCCESS;
    TraceMessage(TRACE_TRAIN, "MRC - DCalCommand[DCALADDR/DCALCSR] on Ch%d Amb%d Dimm%d = [%08x/%08x].  #retries: %d\n",
                 smi, ddrId, slot, address, ctl, attempt + 1);
  }
  TraceMessage(TRACE_TRAIN, "MRC - ERROR: Detect hardware clitch on CKE[%d] after calling DCalCommand\n",
               slot + 2 * (rank & 1));
  return MRC_DCAL_FAILURE;
}

}  // namespace sillet
