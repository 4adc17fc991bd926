// Truth checks of the address decoders after a full pass: the CPUs' IOL
// decoders, the IOHs' own range registers, their bus and legacy I/O lists
// and peer decoders, all read from the model, judged against each other and
// against the presence the description implies. What the firmware reported
// in its parameter block is compared with what the hubs' registers claim.
// Every check returns what is wrong (empty: passed).
#pragma once

#include <string>
#include <vector>

#include "FabricChecks.h"
#include "model/fabric/Decoders.h"

namespace sim {

// The ranges the firmware reported in its 2965-byte parameter block
// (IohResource records from 0x801, 210 bytes each; system ranges 0x043-0x060).
struct ReportedRanges {
  struct Ioh {
    Span bus, legacy_io, config, io_apic, mmio_low, mmio_high;
  } ioh[4];
  Span bus, legacy_io, mmio_low, mmio_high;
};
ReportedRanges reported_ranges(const u8* block);

struct DecoderExpect {
  int legacy_ioh = 0;
  bool peer_mmio_low = true;    // byte 0x015 clear
  bool peer_mmio_high = true;   // byte 0x016 clear
  bool gaps_allowed = false;    // a reserved IOH is absent: its ranges are claimed by none
};

// T6 (a)-(h): per resource (bus, legacy I/O, IOH configuration, IOAPIC,
// MMIO-low, MMIO-high):
//  a every present CPU's IOL decoder gives the same, valid target;
//  b an address is claimed by at most one IOH's own ranges, and inside the
//    system range by exactly one unless gaps are allowed;
//  c the IOL target is the claiming IOH, the legacy IOH when none claims it;
//    IOH configuration and IOAPIC slots go to present IOHs, each at least one;
//  d each IOH's bus and legacy I/O lists equal the CPUs' lists;
//  e the reported ranges (when given) are what the IOH registers claim and
//    what the IOL slots send to each IOH;
//  f the legacy IOH owns bus 0 and I/O port 0;
//  g each IOH's peer decoder sends every other present IOH k's MMIO-low and
//    MMIO-high to node 4k, never to itself, without overlapping entries;
//  h a configuration read from every present CPU to each IOH's first bus is
//    answered by that IOH.
std::vector<std::string> check_decoders(const Fabric& f, const FabricTruth& t, const DecoderExpect& expect,
                                        const ReportedRanges* reported = nullptr);

}  // namespace sim
