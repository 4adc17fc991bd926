// After calibration: the RCOMP engine on, the pads' training overrides off.
#include "TrainCommon.h"

namespace sillet {

namespace {
constexpr u16 kTrainingOverrideFields[] = {58, 118, 178, 238, 404, 464, 524, 584};
}

MrcStatus PostCalibrationSettings(Host& host) {
  // Every SMI and DDR channel pair is visited, whether or not it has DIMMs, addressed by the id
  // DdrIdOf gives it.
  for (u8 smi = 0; smi < kSmiChannels; ++smi)
    for (u8 ddr = 0; ddr < kDdrChannels; ++ddr) {
      const u8 id = DdrIdOf(host, smi, ddr);
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_FIFO_CONTROL, Bit(15), Bit(15)));
      TRAIN_TRY(WriteAmbCfgInband(host, smi, id, BUF_TRAINING_DELAY, 0x20));
      // Clears the FieldMask(28, 13) bits of the D8 pad control word and keeps the others.
      TRAIN_TRY(ModifyAmbCfgInband(host, smi, id, BUF_PAD_CONTROL_D8, FieldMask(28, 13), 0));
      for (u16 field : kTrainingOverrideFields) TRAIN_TRY(WritePadField(host, smi, id, kPortChain, field, 0, 1));
    }
  return MRC_SUCCESS;
}

}  // namespace sillet
