// Host: the 16,731-byte working structure of the branch being initialised.
//
// The boot processor sends it byte for byte to every other socket through
// the command pipe, so it has one fixed, packed layout on every socket and
// holds no pointers except its last field, the 32-bit address of the
// receiver's own MemSetup. Areas that the later steps (SPD, training,
// thermal model) own are named byte ranges here; they gain their inner
// fields with those steps, at the same offsets.
#pragma once

#include "../frame/Types.h"
#include "../platform/DiscoveryList.h"
#include "WarningLog.h"

namespace sillet {

inline constexpr u32 kHostSize = 16731;
inline constexpr u32 kSmiChannels = 2;
inline constexpr u32 kDdrChannels = 2;   // per memory buffer
inline constexpr u32 kDimmSlots = 2;     // per DDR channel
inline constexpr u32 kMaxRanks = 4;

// CPU types.
inline constexpr u8 kCpuTypeOther = 0;
inline constexpr u8 kCpuTypeNhmEx = 1;
inline constexpr u8 kCpuTypeWsmEx = 2;
inline constexpr u8 kSteppingB0 = 0x10;  // Host::CpuStepping of a B0 processor

// Starting value of HotPlugStep.SubSubStep.
inline constexpr u8 FBD_SUBSUB_START = 0;

#pragma pack(push, 1)

struct HostDimm {                 // 396 bytes
  u8 Slot;
  u8 Position;                    // DDR channel * 2 + slot
  u16 Neighbour[2];               // positions of neighbouring slots, 0xFFFF none
  u8 Present;
  u8 RankCount;
  u8 Failed;
  u8 FailureType;
  u8 RankEnabled[kMaxRanks];
  u8 RankSize[kMaxRanks];         // 256 MB units
  u32 SpdAddress;                 // SPD SMBus address descriptor
  u32 ChangeWord;                 // change-detection word
  u8 TechIndex;                   // entry of the DRAM technology table
  u8 X4;                          // 1: x4 devices
  u8 Ecc;                         // 1: ECC bus
  u8 DimmRankSize;                // one rank of this DIMM, 256 MB units
  u8 TckMin;                      // tCKmin, 1/8 ns
  u8 ThermalOptions;              // SPD byte 31
  u16 RegisterVendorId;           // SPD 66 << 8 | SPD 65 bits 6:0
  u8 RegisterRevision;            // SPD byte 67
  u16 ModuleVendorId;             // SPD 118 << 8 | SPD 117
  u32 SerialNumber;               // SPD bytes 125..122, most significant first
  u16 CaseTempMax;                // 1/16 degree Celsius
  u16 Mr[kMaxRanks][4];           // per rank, MR0..MR3 as last sent
  u16 WriteLevel[kMaxRanks][18];  // per rank and strobe, write-levelling result
  u8 Thermal[116];                // power and temperature model block (thermal/Thermal.h DimmThermal)
  u8 Details[61];                 // timing and organisation values
};
static_assert(sizeof(HostDimm) == 396);

struct HostDdrChannel {           // 383-byte header + two DIMMs
  u8 ChannelId;
  u8 HasDimms;
  u8 NumSlots;                    // 2
  u8 FailureType;
  u32 BufferSmbus;                // the buffer's SMBus descriptor
  u32 ChangeWord[kDimmSlots];     // per-slot change-detection words
  u8 SlotsInUse;                  // highest accepted slot + 1
  u8 UsableSlots;                 // highest compatible slot + 1
  u8 MaxTckMin;                   // largest tCKmin so far, 1/8 ns
  u8 QuadRankDimms;
  u8 DualRankDimms;
  u8 SingleRankDimms;
  u8 WidthMask;                   // bit 3 x4 seen, bit 4 x8 seen, bit 5 both
  u8 PortValue8;                  // 8 once a DIMM is accepted; read by DDR training
  u8 RefreshFlags;                // bit 2 extended temperature, bit 1 double refresh
  u8 PortValue5;                  // 5 once timings are gathered; read by DDR training
  u32 BufferId;                   // buffer identification: vendor 15:0, device 31:16
  u8 BufferRevision;
  u8 PadSet;                      // scan descriptor set: 1 on MB1, 0 on MB2
  u32 OdtRdCtl;
  u32 OdtWrCtl;
  u32 Organisation[kDimmSlots];   // DIMM organisation words as programmed
  u32 DelayCodes;                 // 4-bit write-levelling delay code per rank (4 x (rank + 4 x slot))
  u8 LongestTraceRank;            // rank with the latest receive enable
  u8 Details[330];
  HostDimm Dimm[kDimmSlots];
};
static_assert(sizeof(HostDdrChannel) == 383 + 2 * 396);

struct HostSmiChannel {
  u8 State0;                      // channel state byte reported per channel
  u8 LaiStatus;                   // buffer 0x1000105C as read
  u8 LaiDdrChannel;               // DDR channel with the logic-analyser interposer, 0xFF none
  u32 BufferState;                // buffer 0x400050B8 as read
  u8 State[17];
  HostDdrChannel Ddr[kDdrChannels];
};
static_assert(sizeof(HostSmiChannel) == 2374);

// One possible rank of the branch (both SMI channels in lockstep), at
// DDR channel * 8 + slot * 4 + rank. The mapping bytes M1..M12 are named by
// their place in the record; DDR training programs them into the buffer.
struct HostRankRecord {           // 43 bytes
  u8 Enabled;                     // 0
  u8 M1;                          // 1: rank-sharing flag
  u8 M2;                          // 2: lane-field class
  u8 M3;                          // 3
  u8 RankBit0;                    // 4: rank AND 1
  u8 M5;                          // 5
  u8 PhysicalRank;                // 6: ((rank << 1) AND 3) | (slot AND 1)
  u8 M7;                          // 7
  u8 DdrChannel;                  // 8
  u8 Slot;                        // 9
  u8 M10;                         // 10
  u8 M11;                         // 11
  u8 M12;                         // 12: clock-delay field class
  u8 Size;                        // 13: the lockstep pair, 256 MB units
  u16 RttWr;                      // 14: MR2 dynamic termination bits
  u16 RttNom;                     // 16: MR1 nominal termination bits
  // 18: the rank's margins, per SMI channel (signed steps): the worst
  // receive and transmit eye edges of the eye search, the read Vref edges
  // found for its DDR channel (both as found, the negative one as a
  // distance) and the write Vref results below and above the midpoint.
  struct {
    s8 RxDqLow[kSmiChannels];
    s8 RxDqHigh[kSmiChannels];
    s8 TxDqLow[kSmiChannels];
    s8 TxDqHigh[kSmiChannels];
    s8 RdVrefNegative[kSmiChannels];
    s8 RdVrefPositive[kSmiChannels];
    s8 WrVrefBelow[kSmiChannels];
    s8 WrVrefAbove[kSmiChannels];
  } Margins;
  u8 Training[9];                 // 34: other training results of the rank
};
static_assert(sizeof(HostRankRecord) == 43);
static_assert(offsetof(HostRankRecord, Margins) == 18);
inline constexpr u32 kRankRecords = kDdrChannels * kDimmSlots * kMaxRanks;  // 16

// The branch's common DRAM times in 1/8 ns (worst case over its DIMMs) ...
struct DramTimes {
  u16 tAA, tRCD, tRP, tRC, tRFC, tWR, tWTR, tRAS, tRTP, tRRD, tFAW;
};
static_assert(sizeof(DramTimes) == 22);
// ... and in DDR clocks at the chosen frequency.
struct DramClocks {
  u16 nCL, nRCD, nRP, nRC, nRFC, nXSNR, nWR, nWTR, nRAS, nRTP, nRRD, nFAW;
};
static_assert(sizeof(DramClocks) == 24);

// The training result save area that the branch record carries: per SMI
// channel the DIMMs' change-detection words and the trained values, per
// DDR channel and lane-field class, 18 strobes of the four steps' results
// (read DQ/DQS, receive enable, write levelling, write DQ/DQS).
inline constexpr u32 kStrobes = 18;
inline constexpr u32 kLaneClasses = 4;
inline constexpr u32 kTrainingSteps = 4;
struct TrainingSaveChannel {      // 1178 bytes
  u8 Head[10];
  u32 ChangeWord[kDdrChannels][kDimmSlots];
  u16 Trained[kDdrChannels][kLaneClasses][kStrobes][kTrainingSteps];
};
struct TrainingSaveArea {         // 2361 bytes
  u8 Head[5];
  TrainingSaveChannel Smi[kSmiChannels];
};
static_assert(sizeof(TrainingSaveArea) == 2361);

struct HotPlugStep {
  u8 Step;                        // stage number being run
  u8 SubStep;
  u8 SubSubStep;
  u32 LoopCount;
};

struct Host {
  // 1. Header
  u8 Initialised;
  u8 HotPlug;                     // always 0 on this path
  u8 Socket;
  u8 Branch;
  u8 DdrChannelsPerBuffer;        // 2
  u8 NodeIndex;                   // socket * 2 + branch
  u8 TrainingControl;             // kept across branches by InitStructures
  u8 RecordControl;               // reported in the branch record
  u8 WriteToWriteControl;         // reported as the record's BranchConfig
  u8 ControlReserved[4];
  u8 CpuStepping;                 // stepping code, 0xFF unknown (kSteppingB0 ...)
  u8 PlatformValue;               // MemSetup 0x1E
  u8 SetupMixedMbTypes;           // MemSetup 0x24
  u8 SetupMbType;                 // MemSetup 0x25
  u8 SetupCpuType;                // MemSetup 0x26
  u32 Options;                    // MemSetup 0x35
  u32 Options2;                   // MemSetup 0x39

  // 2. Stage being run
  HotPlugStep Progress;

  // 3. Branch-level results
  u16 MinClockPeriod;             // minTCK, 1/8 ns
  u16 CasMask;                    // bit k = CL k + 4, AND over the DIMMs
  DramTimes Times;
  u16 tCL;                        // nCL * tCK
  u16 Cwl;
  u8 TimingReserved[2];
  u8 DdrFrequency;
  u8 NumSmiChannels;              // 2
  u8 BranchEnable;
  u8 MbType;                      // 1 = MB1, 2 = MB2
  u8 MbRevision;
  u8 BranchTraining;              // node record byte 1
  u16 BranchNodeControl;          // node record bytes 2-3
  u8 UncoreFreq;
  u8 SmbusSegment;                // branch whose SMBus segment is selected, 0x0F none
  u16 CommonDimmBw;               // throttling: bandwidth share (of 256) the branch's DIMMs may carry
  u8 NoThermalSensor;             // throttling: a DIMM of the branch has no thermal sensor
  u8 BranchReserved[3];

  // 4. SMI channels, DDR channels, DIMMs
  HostSmiChannel Smi[kSmiChannels];

  // 5. Warnings
  WarningLog Warnings;

  // 6. SPD cache, by SMI channel, DDR channel, slot and SPD byte
  u8 Spd[kSmiChannels][kDdrChannels][kDimmSlots][152];

  // 7. Settings copied from MemSetup, training, thermal and platform data
  u8 ProcessorEqOverride[2];
  u8 BufferEqOverride[2];
  u16 AcpiBase;
  u16 SmbusBase;
  u16 GpioBase;
  u32 RootComplexBase;
  u8 SetupBytes41[30];
  u8 VoltageChoice;
  u8 Thermal[14];
  u8 SetupByte1B;
  u8 PowerDownMode;
  u8 SetupByte16;
  u8 DdrFrequencyLimit;
  u8 SetupByte18;
  u32 MembistSeed;
  u32 ExtendedMembistRequest;     // MemSetup 0x59
  u32 DcpDescriptor[kSmiChannels];
  u8 CpuType;
  u32 PlatformHeader;
  u16 PlatformWords[2];
  u8 FrequencyTable[72 * 19];
  u8 TechnologyTable[8 * 7];
  u8 ClockPeriods[5];
  u8 RegisterList[920];
  u8 ScanFields[kSmiChannels][(81 + 586 + 42) * 3];
  TrainingSaveArea TrainingSave;  // copied into the branch record
  HostRankRecord Ranks[kRankRecords];
  DramClocks Clocks;
  u16 nREFI;
  u16 n2REFI;
  u8 DdrChannelsInUse[kSmiChannels];  // per SMI channel: highest DDR channel in use + 1
  u8 Class1333;                   // some tCKmin in 10..12
  u8 HasQuadRank;
  u8 HasDualRank;
  u8 HasSingleRank;
  u8 TwoDimmsPerChannel;
  u8 BaseClockCode;               // index of the base clock table
  u8 RatioClass;                  // ratio class of the frequency table
  u8 FrequencyEntry;              // selected frequency table entry
  u8 InbandWriteSeq[kSmiChannels];  // toggled by every in-band write attempt
  u8 PostTrainingDone;
  u16 RefreshStart;               // set around the refresh start's fast reset
  u8 TrainingComplete;            // later FIFO resets keep the RCOMP engine
  u8 CmdClkAttempts;              // command-clock training retries
  u8 CmdClkRetryDimms;
  u8 CasMinusCwl;                 // nCL - CWL + 6 (+ 4 after the burst-chop clean-up)
  u32 ProcessorClock;             // Hz
  MemBistErrorLog MemBistLog[kSmiChannels][kDdrChannels][kDimmSlots];  // self-test error logs per DIMM
  u8 TrainingState[296];

  // 8. Kept across branches
  u8 EntryMode;                   // always 0
  u8 FbdInitMode;
  u32 MemSetupAddress;            // 32-bit address of this socket's MemSetup
};

#pragma pack(pop)

static_assert(sizeof(Host) == kHostSize);
static_assert(offsetof(Host, Progress) == 26);
static_assert(offsetof(Host, Smi) == 81);
static_assert(offsetof(Host, Warnings) == 4829);
static_assert(offsetof(Host, Spd) == 4965);
static_assert(offsetof(Host, TrainingSave) == 12873);
static_assert(offsetof(Host, MinClockPeriod) == 33);
static_assert(offsetof(Host, CasMask) == 35);
static_assert(offsetof(Host, Times) == 37);
static_assert(offsetof(Host, DdrFrequency) == 65);
static_assert(offsetof(Host, FrequencyTable) == 6270);
static_assert(offsetof(Host, Ranks) == 15234);
static_assert(offsetof(Host, Clocks) == 15922);
static_assert(offsetof(Host, FrequencyEntry) == 15959);
static_assert(offsetof(HostDdrChannel, SlotsInUse) == 16);
static_assert(offsetof(HostDdrChannel, Dimm) == 383);
static_assert(offsetof(HostDimm, TechIndex) == 26);
static_assert(offsetof(HostDimm, CaseTempMax) == 41);
static_assert(offsetof(HostSmiChannel, Ddr) == 24);
static_assert(offsetof(Host, MemBistLog) == 15973);
static_assert(offsetof(Host, EntryMode) == 16725);
static_assert(offsetof(Host, FbdInitMode) == 16726);
static_assert(offsetof(Host, MemSetupAddress) == 16727);

// InitStructures clears everything before the three kept fields.
inline constexpr u32 kHostClearedBytes = offsetof(Host, EntryMode);
static_assert(kHostClearedBytes == 16725);

}  // namespace sillet
