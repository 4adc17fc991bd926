// DDR channel bring-up behind each memory buffer: identification (stage 7),
// interface configuration (13), calibration and training (15), the
// burst-chop clean-up after the self test (18), and the DRAM command,
// pad field and FIFO primitives the searches and the self test share.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

// Stages.
MrcStatus InitAmbSpecific(Host& host);
MrcStatus DDR3InterfaceConfig(Host& host);
MrcStatus CalibrateDramInterface(Host& host);
MrcStatus PostCalibrationSettings(Host& host);
MrcStatus PostTestCleanup(Host& host);

MrcStatus TrainDDRChannels(Host& host);
MrcStatus RunTrainingStep(Host& host, u32 modeWord, u8 step);
MrcStatus CheckTrainingResult(Host& host, u8 step, u8 slot, u8 rank);
MrcStatus SetOdtTiming(Host& host, u8 smi, u8 ddr, u8 burstLength, u8 cleanupStep);

// DRAM commands through the buffer.
inline constexpr u32 kDcalMrs = 0x80000003;
inline constexpr u32 kDcalZq = 0x80000004;
inline constexpr u32 kDcalRc = 0x80000005;
MrcStatus DCalCommand(Host& host, u8 smi, u8 ddrId, u8 slot, u8 rank, u32 address, u32 opcode);
MrcStatus MrsWrite(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank, u16 value, u8 mr);
MrcStatus RcWrite(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank, u8 value, u8 rc);
MrcStatus JedecInitRank(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank);

// In-band pad scan fields, by field index of the descriptor set of the DDR
// channel. chain kWideChain: the buffer-wide chain; any other: the DDR port chain.
inline constexpr u8 kWideChain = 2;
inline constexpr u8 kPortChain = 0;
MrcStatus ReadPadField(Host& host, u8 smi, u8 ddrId, u8 chain, u16 field, u32* out);
MrcStatus WritePadField(Host& host, u8 smi, u8 ddrId, u8 chain, u16 field, u32 value, u8 mode);

// FIFO and DDR reset.
MrcStatus ResetFifoCore(Host& host, u8 smi, u8 ddrId);
MrcStatus resetFIFO(Host& host, u8 smi, u8 ddr);
MrcStatus ResetAllDdrChannel(Host& host, bool assert);

}  // namespace sillet
