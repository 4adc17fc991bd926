// The DRAM address decoders of the memory hardware and the DRAM behind
// them: per socket the SAD (box 7: limits 0x4080 + 4e, staged targets
// 0x40F4 and control 0x40F8 that commits, DRAM decode enable 0x40E0 bit
// 20), per branch the TAD behind the access word (MC 0x2070, read data
// 0x2074), the DIMM mappers (0x28E0 + 4m, 0x28F0 + 4m), the mapping mode
// and row fields (0x2A40-0x2A4C) and the population word (0x28B8), per I/O
// hub the DRAM decoder (device 16 function 1: 0x68 control, 0x6C index,
// 0x70-0x7C the selected entry's words), and the DRAM cells, stored
// sparsely by decoded cell (AddressDecode.h).
//
// In the machine the store is on: a processor's physical access in
// [1 MiB, TOLM) reaches the cells while the requester's 0x40E0 bit 20 is
// set (DRAM decoding on); otherwise it goes to the flat system memory and
// the other devices. TOLM is the requester's 0x40E0 bits 3:0 (256 MB
// units; the same nibble places the MMCFG window right above low memory).
// The decoder is also the one store of every I/O hub's decoder array
// (device 16 function 1, 0x68-0x7C), which the QuickPath stage's peer
// ranges share.
//
// Register contract and conventions: sim/README.md, "Memory: address
// decoding". Read-only accessors below are for the checks and the runner.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "../Device.h"
#include "AddressDecode.h"
#include "MemoryDesc.h"

namespace sim {

class DramDecoder : public Device, public MemoryDevice {
 public:
  static constexpr u16 kSadLimit = 0x4080;  // + 4e, e = 0..19
  static constexpr u16 kSadControl = 0x40E0;
  static constexpr u32 kDramEnable = 1u << 20;
  static constexpr u16 kSadTargets = 0x40F4;
  static constexpr u16 kSadCommit = 0x40F8;
  static constexpr u16 kMcBlock = 0x2000;  // + 0x1000 for branch 1
  static constexpr u16 kTadCommand = 0x070, kTadReadData = 0x074;
  static constexpr u16 kMapperRowColumn = 0x8E0, kMapperDimmRankBank = 0x8F0;  // + 4m
  static constexpr u16 kPopulation = 0x8B8;
  static constexpr u16 kMappingMode = 0xA40, kRowFieldsLow = 0xA44, kRowFieldsHigh = 0xA48, kMapperMask = 0xA4C;
  static constexpr u16 kSpareControl = 0x8BC, kSpareEnable = 0xA98, kMirrorControl = 0x06C;
  static constexpr u16 kHubControl = 0x68, kHubIndex = 0x6C, kHubData = 0x70;  // device 16 function 1
  static constexpr u32 kFill = 0xDEADBEEF;  // a cell never written
  static constexpr u64 kDefaultTolm = 2ull << 30;  // until the description sets it

  struct Violation {
    int socket = -1;  // requesting socket, or -1
    int hub = -1;     // I/O hub, or -1
    u64 address = 0;  // register offset, or physical address
    u32 value = 0;
    std::string what;
  };

  // What the runner and the checks see for one address.
  struct Probe {
    Decoded decoded;
    bool usable = false;  // decoded to a cell of a DIMM that is there
    std::string why;      // when not usable
    int hub_target = -1;  // the I/O hub decoder's node for the address (hub 0)
  };

  DramDecoder(const MemoryDesc& desc, u64 tolm);
  const char* name() const override { return "dram decoder"; }
  void attach(Machine& machine) override;
  void reset(ResetKind kind) override;

  // ---- register behaviour (the machine's hooks call these)
  // An uncore register of `socket` (box 6 of both branches, box 7). Returns
  // false for offsets that are not the decoder's.
  bool csr_write(int socket, u16 offset, u32 value);
  bool csr_read(int socket, u16 offset, u32& value) const;
  // The I/O hub decoder registers of device 16 function 1 of hub `hub`.
  bool hub_write(int hub, u16 reg, u32 value);
  bool hub_read(int hub, u16 reg, u32& value) const;

  // Sub-dword access to a hub decoder register (the fabric's and the legacy
  // hub's answer); false for registers that are not the decoder's.
  bool hub_access(Access& a, int hub, bool write, u16 reg, u8 size, u32& value);
  // Power-on contents of every hub's array (the QuickPath stage's peer
  // ranges survive a warm reset with it).
  void clear_hubs() { hubs_ = {}; hub_regs_ = {}; }

  // ---- the machine's physical path (MemoryDevice): answers only for
  // [1 MiB, TOLM) of a requester whose DRAM decoding is on.
  bool claims(int socket, u64 address) const;
  bool mem_read(Access& a, u32 address, u8 size, u64& value) override;
  bool mem_write(Access& a, u32 address, u8 size, u64 value) override;
  // Top of low memory of a socket (its 0x40E0 bits 3:0 << 28); the
  // constructor's value without a machine or while the nibble is 0.
  u64 tolm(int socket) const;

  // ---- the store
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // A processor access of socket `socket`; false when the store is not
  // enabled (the flat memory answers). A miss is a violation and reads all
  // ones; a write to nothing is lost.
  bool read(int socket, u64 address, u8 size, u64& value);
  bool write(int socket, u64 address, u8 size, u64 value);

  // ---- read-only accessors
  Probe probe(u64 address, int socket = 0) const;
  const DecodeRegisters& registers() const;
  const HubDecoderRegisters& hub(int h) const { return hubs_.at(h); }
  u32 hub_control(int h) const { return hub_regs_.at(h).control; }
  u32 population(int socket, int branch) const { return population_.at(socket * 2 + branch); }
  // The hub's TOLM and TOHM (device 20 function 0: 0xD0, 0xD4 and 0xD8 as
  // addresses of the last byte) and high MMIO window (0x110/0x114 base,
  // 0x112/0x118 limit; a base of 0 reads as 0xFF0 << 32), by hub position.
  struct HubWindows {
    bool present = false;
    u64 tolm_last = 0, tohm_last = 0;
    u64 mmio_high_base = 0, mmio_high_limit = 0;
  };
  HubWindows hub_windows(int position) const;
  const std::vector<Violation>& violations() const { return violations_; }
  size_t stored_cells() const { return cells_.size(); }
  // Every processor write that reached the store (the firmware's), as
  // address ranges in the order written; a write that continues the last
  // range extends it. Writes of the checks (write()) are not in it.
  struct WriteSpan {
    u64 address = 0;
    u64 length = 0;
  };
  const std::vector<WriteSpan>& processor_writes() const { return writes_; }
  // Bits that stuck-bit faults (MemoryDesc::stuck_bits) forced on processor reads.
  size_t stuck_bits_seen() const { return stuck_seen_; }
  // A DIMM whose cells are dead: writes are lost, reads fail (a read of a
  // mirrored master's dead cell returns the slave's copy). Description
  // faults "dead_after_map" set it at power-on; the checks kill and revive.
  void set_dimm_dead(const SlotId& slot, bool dead);
  bool dimm_dead(const SlotId& slot) const { return dead_.at(slot.index()); }
  // Reads answered from a mirror slave because the master's DIMM is dead,
  // and reads of dead cells that no copy answered (data lost).
  size_t failover_reads() const { return failover_reads_; }
  size_t lost_reads() const { return lost_reads_; }
  // The 32 bytes of a half line as stored (the fill pattern when never written).
  std::array<u8, 32> cell_bytes(const DramCell& c) const;

 private:
  struct HubRegs {
    u32 control = 0, index = 0;
  };
  void violation(int socket, int hub, u64 address, u32 value, std::string what);
  void sync() const;  // plain registers from the uncores' storage
  bool dimm_usable(const DramCell& c, std::string& why) const;
  bool access(int socket, u64 address, u8 size, u64& value, bool write);
  bool machine_access(Access& a, u32 address, u8 size, u64& value, bool write);
  u32 hub_peek(int position, u8 dev, u8 fn, u16 reg) const;

  MemoryDesc desc_;
  u64 tolm_;
  Machine* machine_ = nullptr;
  bool enabled_ = false;
  mutable DecodeRegisters regs_;
  std::array<u32, 4> staged_{};  // 0x40F4 per socket
  std::array<std::array<u32, 2>, 4> read_data_{};
  std::array<u32, 8> population_{};
  std::array<u32, 8> mapper_mask_{};
  std::array<HubDecoderRegisters, 4> hubs_{};
  std::array<HubRegs, 4> hub_regs_{};
  bool cell_dead(const DramCell& c) const;
  void store(const DramCell& c, u32 byte, int n, u64 value, int shift);

  std::map<DramCell, std::array<u8, 32>> cells_;
  std::array<bool, kMemSlotCount> dead_{};
  size_t failover_reads_ = 0, lost_reads_ = 0;
  std::vector<Violation> violations_;
  std::vector<WriteSpan> writes_;
  size_t stuck_seen_ = 0;
};

}  // namespace sim
