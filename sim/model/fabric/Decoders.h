// The system address decoders of the fabric: what each CPU's IOL decoder
// sends where, what each IOH claims in its own range registers, the IOH's
// bus and legacy I/O lists, and the IOH's peer decoder (16 entries).
//
// IOL entries of a CPU (0x40F0 select, 0x40F4 targets, 0x40F8 attributes;
// kept by the Fabric) and the windows they decode, slot = 4-bit target
// node id (IOH k = 2k, CPU s = 2s + 1):
//   0 buses 0-255, slot = bus >> 5 (type 4)
//   1 MMIO below 2 GB, 2 MMIO from 2 GB to 0xFBFFFFFF, slot = (addr >> 28) & 7 (type 1)
//   4 IOH configuration 0xFD000000-0xFDFFFFFF, slot = 2 MB granule (type 1)
//   5 IOAPIC, eight 0x2000 slots of the 16-bit offset (type 1)
//   7 legacy I/O ports, slot = port >> 13 (type 2)
//   3 and 6 are storage.
// An entry counts only when valid (attribute bit 3), of its type, and with
// both parity bits right (bit 8 over the even bits of targets and attribute
// bits 7-0, bit 9 over the odd bits).
//
// IOH own and system ranges, device 20 function 0 (claimed once 0x10A bit 8
// assigned the hub its bus): 0x11C/0x11D bus base/limit; 0x108/0x109 legacy
// I/O bits 15-12 in bits 7-4 (4 KB granules); 16-bit 0x10C/0x10E MMIO-low
// bits 31-24 in 15-8 (16 MB); 16-bit 0x110/0x112 MMIO-high bits 31-26 in
// 15-10 with 0x114/0x118 bits 63-32 (64 MB); system ranges the same way at
// 0x134/0x135, 0x120/0x121, 0x124/0x126, 0x128/0x12A, 0x12C/0x130.
//
// IOH lists, device 16 function 1: legacy I/O 0x9C/0xA0 and buses
// 0xA4/0xA8, slot k = node id x 2 at bits 6k+1..6k+6 of the word pair,
// bit 0 valid. Peer decoder: 0x6C selects entry 0-15; 0x70 bit 0 valid,
// bits 31-16 slots 0, 1 and the low 4 bits of slot 2 (6-bit node ids),
// 0x74 the rest; 0x78 base and 0x7C limit in 64 MB units.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "../Types.h"

namespace sim {

class Fabric;

enum class Resource { Bus, LegacyIo, IohConfig, IoApic, MmioLow, MmioHigh };
const char* resource_name(Resource r);

// Where one CPU's IOL decoder sends an address.
struct SadTarget {
  bool ok = false;
  int entry = -1;
  int node = -1;      // 4-bit node id of the slot
  std::string why;    // when not ok
  bool is_ioh() const { return ok && (node & 1) == 0; }
  int ioh() const { return node >> 1; }
};

struct Span {
  u64 base = 0, limit = 0;
  bool contains(u64 x) const { return x >= base && x <= limit; }
};

// An IOH's range registers as decoded.
struct IohRanges {
  bool assigned = false;  // 0x10A bit 8
  u8 own_bus = 0;
  Span bus, legacy_io, mmio_low, mmio_high;
  Span sys_bus, sys_legacy_io, sys_mmio_low, sys_mmio_high;
};

struct PeerEntry {
  bool valid = false;
  u32 base = 0, limit = 0;  // 64 MB units
  std::array<u8, 8> targets{};
};

// A configuration read from a CPU as the fabric would carry it.
struct ConfigProbe {
  bool answered = false;
  bool by_ioh = false;
  int node = -1;  // IOH position or CPU socket that answered
  std::string why;
};

class Decoders {
 public:
  static constexpr int kPeerEntries = 16;

  explicit Decoders(const Fabric& f) : f_(f) {}

  // ---- the CPU side
  // `address`: bus number, port, physical address, or for the IOAPIC the
  // 16-bit offset in its window. MMIO-high has no IOL entry (not ok).
  SadTarget cpu_target(int cpu, Resource r, u64 address) const;
  // The MMCFG window base of a CPU (0x40E0 bits 3-0), 0 when none.
  u64 mmcfg_base(int cpu) const;
  // A configuration read of `bus` (device 20 function 0) from `cpu`.
  ConfigProbe probe_config(int cpu, u8 bus) const;

  // ---- the IOH side
  IohRanges ioh_ranges(int ioh) const;
  // Whether the IOH's own range registers claim the address (bus, legacy
  // I/O, MMIO-low and MMIO-high only; never before its bus is assigned).
  bool ioh_claims(int ioh, Resource r, u64 address) const;
  // The bus (or legacy I/O) list as node ids per slot; empty when bit 0 clear.
  std::optional<std::array<int, 8>> ioh_list(int ioh, bool buses) const;
  PeerEntry peer_entry(int ioh, int entry) const;
  // Node id the peer decoder sends an address to (-1: no valid entry).
  int peer_target(int ioh, u64 address) const;

  // ---- register behaviour (from the Fabric's IOH answer)
  // The peer decoder registers of device 16 function 1; false for others.
  bool ioh_access(int ioh, bool write, u8 dev, u8 fn, u16 reg, u8 size, u32& value);
  void power_on() { peer_.clear(); }

 private:
  struct PeerRegs {
    u32 index = 0;
    std::array<std::array<u32, 4>, kPeerEntries> words{};  // 0x70, 0x74, 0x78, 0x7C
  };
  const Fabric& f_;
  std::map<int, PeerRegs> peer_;
};

}  // namespace sim
