// The DIMM power and temperature model behind closed-loop throttling, on
// plain records: the power of a DIMM's register and DRAMs as a function of
// the bandwidth share it carries, the temperatures that power and the
// neighbours' heat give, and the highest share that keeps the register and
// the DRAMs below their limits. No register access here.
//
// Units: temperatures in 1/16 degree C (the sensor's own unit; 2000 = 125
// degrees), the thermal settings in 0.5 degree C, currents in mA, powers in
// mW (current x 15375 / 10000), DRAM times in 1/8 ns, bandwidth as a share
// of peak in 1/256.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

inline constexpr u32 kThermalFrequencies = 5;    // DDR3-800, 978, 1067, 1333, 1600
inline constexpr u32 kPsiTerms = 9;
inline constexpr u16 kPeakBandwidth = 256;
inline constexpr u16 kMinBandwidth = 26;         // the floor of the search (about 10 %)
inline constexpr u16 REG_TJ_MAX = 2000;          // 125 degrees C
inline constexpr u16 kMaxModelTemp = 2047;       // the largest temperature kept
inline constexpr u16 kCriticalHotDefault = 1200;   // 75 degrees C
inline constexpr u16 kCriticalHotExtended = 1360;  // 85 degrees C
inline constexpr u16 kNoNeighbour = 0xFFFF;
inline constexpr u32 kRefreshInterval8ths = 62400;  // 7.8 us in 1/8 ns

// Psi_corr index: which temperature (register, DRAM, sensor) rises with
// which power (register, DRAMs, neighbours).
enum PsiTerm : u8 {
  kPsiRegFromReg = 0,
  kPsiDramFromDram = 1,
  kPsiRegFromDram = 2,
  kPsiDramFromReg = 3,
  kPsiSensorFromReg = 4,
  kPsiSensorFromDram = 5,
  kPsiRegFromNeighbour = 6,
  kPsiDramFromNeighbour = 7,
  kPsiSensorFromNeighbour = 8,
};

// The ten thermal setting bytes (MemSetup 0x5F to 0x68 as the Host keeps
// them; the u16 fields little-endian).
struct ThermalParameters {
  u8 MtsHysteresis;    // bits 10:9 of the sensor configuration
  u8 CriticalMargin;   // 0.5 degree C taken off the sensor's critical limit
  u8 InletTemp;        // system inlet temperature, 0.5 degree C
  u8 Preheat;          // air preheat ahead of the DIMMs, 0.5 degree C
  u16 AirFlow;         // bounded to 500..5000
  u16 Altitude;
  u16 DimmPitch;       // bounded to 350..500
};
ThermalParameters ThermalParametersFrom(const u8* bytes);

// What the model needs of the branch: the frequency index, the background
// model and the common DRAM times.
struct ThermalBranch {
  u8 Frequency;        // 0..4
  bool IdleBackground; // the power-down background (idd2P, only CAS counted)
  u16 tCK, tRAS, tRC, tRFC;
};

// What the model needs of one DIMM: its DRAM technology, organisation and
// place on its DDR channel.
struct DimmPowerInput {
  u8 DramWidth;        // 4 or 8
  u8 RowBits;
  u8 ColumnBits;
  u8 Ranks;            // 1, 2 or 4
  bool Ecc;            // 72-bit bus
  u8 SlotsInUse;       // dpc: slots in use on the DIMM's DDR channel, 1..3
  u8 Slot;             // below SlotsInUse
};

// The thermal block of a DIMM record.
struct DimmThermal {
  u16 DramTcaseMax;
  u16 MtsCritical;
  u32 DramPower;
  u32 RegPower;
  u16 Neighbour1, Neighbour2;  // bits 7:4 SMI channel, 3:0 DDR channel x 2 + slot
  u32 T_la;                    // local ambient, 0.5 degree C
  u32 Psi_corr[kPsiTerms];     // 0.001 degree C per W
  u32 Idd2PCurrent, Idd3NCurrent;
  u32 dramPeakActTrcRank;
  u32 dramPeakActivatePower, dramPeakReadPower, dramPeakWritePower;
  u32 OtherPower;
  u32 RegIdlePower;
  u32 ioReadLocal, ioReadOther, ioWriteLocal, ioWriteOther;
  u32 CorePowerScale;
  u32 dramRefreshPower;
  u32 numDram;
};

// Static part of the power model. Returns false, and leaves the block as
// it was, for a DIMM or branch outside the tables (frequency, width, ranks,
// slot class, density) or with a zero tCK or tRC. idd_activate is given
// back for the trace.
bool CalcStaticPower(const ThermalBranch& branch, const DimmPowerInput& dimm, DimmThermal& block,
                     u32* iddActivate = nullptr);

// The intermediate values of one dynamic power evaluation.
struct DynamicPowerTerms {
  u32 actTrcRank;
  u32 backgroundPower;
  u32 dramCorePower;
  u32 dramIoPower;
};
// DramPower and RegPower at bandwidth / peakBandwidth. Returns false, and
// leaves the block as it was, for a zero peak, tRAS or tRC or a frequency
// outside the tables.
bool CalcDynamicPower(const ThermalBranch& branch, DimmThermal& block, u16 bandwidth, u16 peakBandwidth,
                      DynamicPowerTerms* terms = nullptr);

// The thermal type key of a DIMM from SPD bytes 62 (raw card), 64 (heat
// spreader) and 33 (non-standard devices), and its index in the type table.
s16 DimmThermalKey(u8 spd62, u8 spd64, u8 spd33);
inline constexpr u8 kWorstCaseTypeIndex = 11;
struct DimmTypeMatch {
  u8 index;
  bool found;          // false: the worst-case index 11
};
DimmTypeMatch FindDimmType(s16 key);

// The bounded and corrected inputs, for the trace.
struct ThermalConstantsTerms {
  DimmTypeMatch type;
  u16 pitch;           // bounded DIMM pitch
  u16 air;             // bounded air flow
  u16 altitudeCorrection;
  u16 sysTempInlet;    // inlet cut to the altitude's maximum
  u32 correctedAir;    // air flow x 1000 / altitude correction
};
// T_la and Psi_corr of a DIMM with this thermal type key.
ThermalConstantsTerms CalcThermalConstants(const ThermalParameters& parameters, s16 key, DimmThermal& block);

// Neighbour words that name a slot holding a present DIMM. presentSlots has
// bit smiChannel x 4 + DDR channel x 2 + slot set for each present DIMM.
u32 PresentNeighbours(const DimmThermal& block, u8 presentSlots);

struct DimmTemperatures {
  u16 regTemp;
  u16 dramTemp;
  u16 sensorTemp;
};
// Register, DRAM and sensor temperature at the block's current powers, each
// neighbour taken to dissipate what this DIMM dissipates. Temperatures cap
// at 2047.
DimmTemperatures PredictDimmTemperature(const DimmThermal& block, u8 presentSlots);

// The highest share (26..255) at which the register stays below 125 degrees
// C and the DRAMs below DramTcaseMax, by bisection. The block keeps the
// powers of that share and gets MtsCritical. tooHot: over a limit even at
// the floor (the critical temperature is then fixed).
struct BandwidthSearch {
  u16 bandwidth;
  bool tooHot;
  u32 evaluations;
  DimmTemperatures last;  // the prediction at bandwidth
};
bool BisectDimmBandwidth(const ThermalBranch& branch, DimmThermal& block, u8 presentSlots,
                         BandwidthSearch& result);

// The common bandwidth of a branch: the smallest of its DIMMs' shares, 0
// without DIMMs.
u16 CommonDimmBw(const u16* dimmBandwidths, u32 count);

}  // namespace sillet
