// What the DDR channel layer's operations share: the records of a rank,
// the training field map, the buffer's command control register, and the
// in-band access shorthand that returns the first failing status.
#pragma once

#include "../../frame/Print.h"
#include "../../frame/Timer.h"
#include "../Host.h"
#include "../McRegisters.h"
#include "../MrcAssert.h"
#include "../MrcStatus.h"
#include "../SocketInit.h"
#include "../link/SmiLink.h"
#include "BufferRegisters.h"
#include "TrainingFieldMap.h"
#include "Train.h"

namespace sillet {

inline constexpr u32 TRACE_TRAIN = TRACE_MRC;

// Option bits of the Host's first option word used here.
inline constexpr u32 kOptionAdditiveLatency = 1u << 7;
inline constexpr u32 kOptionDqsFixups = 1u << 8;
inline constexpr u32 kOptionCoarseDelay = 1u << 14;
inline constexpr u32 kOptionReadVref = 1u << 15;
inline constexpr u32 kOptionCmd2Data = 1u << 16;
inline constexpr u32 kOptionRankMargin = 1u << 18;
inline constexpr u32 kOptionWriteVref = 1u << 29;
inline constexpr u32 kOption2WriteToWrite = 1u << 4;

#define TRAIN_TRY(expr)                          \
  do {                                           \
    const MrcStatus train_status_ = (expr);      \
    if (train_status_ != MRC_SUCCESS) return train_status_; \
  } while (0)

inline HostRankRecord& RankOf(Host& host, u8 ddr, u8 slot, u8 rank) {
  return host.Ranks[(ddr & 1) * 8 + (slot & 1) * 4 + (rank & 3)];
}
inline u8 DdrIdOf(const Host& host, u8 smi, u8 ddr) { return host.Smi[smi].Ddr[ddr].ChannelId; }
inline u32 DcalControlRegister(const Host& host) {
  return host.MbType == 1 ? BUF_DCAL_CONTROL_MB1 : BUF_DCAL_CONTROL_MB2;
}
inline u8 StrobeCount(const HostDimm& dimm) { return dimm.X4 ? 18 : 9; }
// Strobes 8 and 17 carry the check bits: only on an ECC DIMM.
inline bool StrobeExists(const HostDimm& dimm, u8 strobe) { return dimm.Ecc || (strobe != 8 && strobe != 17); }
// A rank the training steps act on.
inline bool RankTrained(Host& host, u8 smi, u8 ddr, u8 slot, u8 rank) {
  const HostDdrChannel& ch = host.Smi[smi].Ddr[ddr];
  const HostDimm& d = ch.Dimm[slot];
  return ch.HasDimms && d.Present && !d.Failed && RankOf(host, ddr, slot, rank).Enabled;
}

// Training steps: bit masks 1, 2, 4, 8; index 0 to 3 in the tables.
inline u8 StepIndex(u8 step) { return static_cast<u8>(TrainingStepIndex(step)); }

// Field indices of the training field map (the Host's register list).
inline u16 ClockDelayField(const Host& host, u8 laneClass) {
  return TrainingMapField(host.RegisterList, TrainingClockOffset(laneClass & 3));
}
inline u16 ResultField(const Host& host, u8 laneClass, u8 strobe, u8 step) {
  return TrainingMapField(host.RegisterList, TrainingResultOffset(laneClass & 3, strobe, step));
}
inline u16 StepAField(const Host& host, u8 strobe, u8 step) {
  return TrainingMapField(host.RegisterList, TrainingAOffset(strobe, step));
}
inline u16 StepBField(const Host& host, u8 strobe, u8 step) {
  return TrainingMapField(host.RegisterList, TrainingBOffset(strobe, step));
}

}  // namespace sillet
