// The processor side of the SMI links: per socket and branch the link
// registers of the memory controller configuration device (R(f,x): uncore
// offset 0xC000 + f * 0x100 + x + 0x800 * branch), the link state machine
// with training, lane failover and fast reset, the in-band path to the
// memory buffers through the branch's memory controller block (MC x:
// uncore offset x + 0x1000 * branch), and per socket the link request
// doorbell U(1,0,0xA0) (uncore 0x8A0).
//
// Register contract and conventions: sim/README.md, "Memory: SMI links".
// Read-only accessors below are for the checks, the runner and the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../Device.h"
#include "LinkDesc.h"

namespace sim {

class Machine;
class RegisterFile;

// What the link reaches at its far end: the memory buffer of one SMI
// channel. Answers are false while the buffer does not answer (held in
// reset, not ready).
class LinkBuffer {
 public:
  virtual ~LinkBuffer() = default;
  virtual bool in_reset() const = 0;
  virtual bool config_read(u8 port, u8 function, u16 reg, u32& value) = 0;
  virtual bool config_write(u8 port, u8 function, u16 reg, u32 value, u8 byte_enables) = 0;
  // Buffer register 0x10001057 as it was applied (bit 7 set once applied).
  virtual u8 smi_frequency_byte() const = 0;
  // A fast reset of the link completed: the buffer takes its pending
  // command-to-data setting (0x100010E8 into 0x100010E9).
  virtual void fast_reset_done(Nanos now) = 0;
};

enum class SmiState : u8 {
  Reset = 0,      // after every platform reset
  DisableB = 1,   // link settings applied (R(2,0x6C) bit 0), not trained
  Calibrate = 2,  // R(2,0x6C) bit 5 in DisableB; the next write ends it
  Training = 3,   // R(2,0x6C) bit 1 with bit 22 clear in DisableB
  Active = 0xA,   // trained: in-band traffic flows
};

// A training or fast-reset retrain of one branch's link as it ended.
struct SmiTrainingRecord {
  int socket, branch;
  Nanos start, end;
  bool fast_reset;   // a retrain after MC 0x2CF8 bit 11
  bool passed;
  u32 failover[2];   // R(2,0x7C), R(2,0x80) as the link left them
  std::string why;   // why it failed ("" when it passed)
};

// One in-band transaction through a branch's memory controller block.
struct InbandRecord {
  int cpu, socket, branch;
  Nanos start, end;
  bool write;
  u8 channels;      // bit c: SMI channel c (reads: both)
  u8 port, function;
  u16 reg;          // dword register offset
  u8 byte_enables;  // writes
  u32 data[2];      // written value, or the data each channel returned
  bool corrupted[2];
  bool ok;
  std::string why;  // why it failed
};

struct LinkRequestRecord {
  int cpu, socket;
  Nanos time;
  u32 code;    // U(0,4,0xC0) when the doorbell rang
  u32 target;  // U(0,4,0xBC)
};

class SmiLinks {
 public:
  using BufferLookup = std::function<LinkBuffer*(int socket, int branch, int channel)>;

  // Link registers of branch 0 (R(f,x) = 0xC000 + f * 0x100 + x; + 0x800 for branch 1).
  static constexpr u16 kLinkControl = 0xC26C;   // R(2,0x6C)
  static constexpr u16 kFailover0 = 0xC27C;     // R(2,0x7C) SMI channel 0
  static constexpr u16 kFailover1 = 0xC280;     // R(2,0x80) SMI channel 1
  static constexpr u16 kPboxFs2 = 0xC284;       // R(2,0x84) bit 4 trained
  static constexpr u16 kLinkState = 0xC288;     // R(2,0x88) bits 3:0
  static constexpr u16 kDdrRatio = 0xC054;      // R(0,0x54) bits 5:0
  static constexpr u16 kClockCrossing = 0xC264; // R(2,0x64)
  static constexpr u16 kBranchStride = 0x800;
  // Electrical and per-lane settings R(1,0xC4), R(1,0xC8), R(1,0xD0): writable
  // only while U(0,2,0x94) bit 0 is set.
  static constexpr u16 kLockedRegisters[3] = {0xC1C4, 0xC1C8, 0xC1D0};
  static constexpr u16 kUnlock = 0x294;
  // Memory controller block of branch 0 (+ 0x1000 for branch 1).
  static constexpr u16 kInbandAddress = 0x2894;
  static constexpr u16 kInbandCommand = 0x2898;
  static constexpr u16 kInbandData = 0x289C;
  static constexpr u16 kInbandControl = 0x28A0;
  static constexpr u16 kReadData0 = 0x2A70;
  static constexpr u16 kReadData1 = 0x2A74;
  static constexpr u16 kReadValid = 0x2A78;
  static constexpr u16 kFastReset = 0x2CF8;     // bit 11
  static constexpr u16 kMcStride = 0x1000;
  // Link request (device 1 function 0 register 0xA0; code and target in device 0 function 4).
  static constexpr u16 kDoorbell = 0x8A0;
  static constexpr u16 kRequestCode = 0x4C0;
  static constexpr u16 kRequestTarget = 0x4BC;

  // Link control bits.
  static constexpr u32 kApply = 1u << 0;
  static constexpr u32 kStart = 1u << 1;
  static constexpr u32 kCalibrate = 1u << 5;
  static constexpr u32 kHold = 1u << 22;
  static constexpr u32 kTrainedBit = 1u << 4;   // R(2,0x84)
  static constexpr u32 kFastResetBit = 1u << 11;
  // In-band control and command bits.
  static constexpr u32 kInbandStart = 1u << 0;
  static constexpr u32 kInbandError = 1u << 1;
  static constexpr u32 kCommandValid = 1u << 16;
  static constexpr u32 kCommandWrite = 1u << 14;

  static constexpr Nanos kTrainingTime = 5 * kMillisecond;
  static constexpr Nanos kRetrainTime = 100 * kMicrosecond;
  static constexpr Nanos kInbandTime = 2 * kMicrosecond;
  static constexpr Nanos kDoorbellTime = 20 * kMicrosecond;

  SmiLinks(const SmiLinksDesc& desc, BufferLookup buffers);
  ~SmiLinks();
  void attach(Machine& machine);
  void reset(ResetKind kind);
  // Test seam: put other buffers at the far end of every link.
  void set_buffers(BufferLookup buffers) { buffers_ = std::move(buffers); }

  // ---- read-only accessors ----
  SmiState state(int socket, int branch) const;
  bool trained(int socket, int branch) const;
  u32 failover(int socket, int branch, int channel) const;
  const std::vector<SmiTrainingRecord>& trainings() const { return trainings_; }
  const std::vector<InbandRecord>& inband_log() const { return inband_; }
  const std::vector<LinkRequestRecord>& link_requests() const { return requests_; }
  const SmiLinksDesc& desc() const { return desc_; }
  // Power cycles since the first power-on (the clock of healing lanes).
  int power_cycles() const { return power_ons_ > 0 ? power_ons_ - 1 : 0; }

 private:
  struct Link {
    int socket = 0, branch = 0;
    SmiState state = SmiState::Reset;
    bool trained = false;
    u32 failover[2] = {};
    u64 epoch = 0;  // a new command cancels the completion of the last one
    // In-band path.
    bool busy = false;
    u64 inband_token = 0;
    InbandRecord pending{};
    int transient_left = 0;
    u64 reads[2] = {};  // in-band reads per SMI channel (whole run): the corruption draw
  };
  Link& link(int socket, int branch);
  const Link& link(int socket, int branch) const;
  void hook_socket(int socket);
  u32 write_control(Access& a, Link& l, u32 old, u32 value);
  void start_training(Access& a, Link& l, bool fast_reset);
  void finish_training(Link& l, u64 epoch, Nanos start, bool fast_reset, bool was_active);
  bool healthy(const Link& l, std::string& why, u32 failover[2]) const;
  void enter(Link& l, SmiState state);
  u32 write_fast_reset(Access& a, Link& l, u32 old, u32 value);
  u32 write_locked(Access& a, int socket, u16 offset, u32 old, u32 value);
  // In-band path (InbandPath.cpp).
  u32 write_inband_control(Access& a, Link& l, u32 old, u32 value);
  void finish_inband(Link& l, u64 token);
  bool corrupt(Link& l, int channel, u32& value);
  u32 write_doorbell(Access& a, int socket, u32 old, u32 value);
  RegisterFile& regs(int socket) const;

  SmiLinksDesc desc_;
  BufferLookup buffers_;
  Machine* machine_ = nullptr;
  std::vector<Link> links_;  // socket * 2 + branch
  std::vector<u64> doorbell_epoch_;
  int power_ons_ = 0;  // power-on resets so far, the first power-on included
  std::vector<SmiTrainingRecord> trainings_;
  std::vector<InbandRecord> inband_;
  std::vector<LinkRequestRecord> requests_;
};

}  // namespace sim
