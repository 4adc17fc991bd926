/*
 * Reads the memory stage's output area back from physical memory after a boot and judges it
 * against the machine description, returning findings as text in OutputCheckResult values.
 * read_output_structure parses a structure's raw bytes. The anonymous helpers check its header,
 * count the margin records the description implies, and find when the memory test ended from the
 * port log. check_outputs runs the self-test, margin and write checks in that order over one read
 * of the discovery list. expected_memory_test traces each described stuck bit through the address
 * decoders to predict whether the memory test must stop, and check_memory_test compares that
 * prediction with the MTst tag the boot did or did not send.
 */
#include "OutputChecks.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "DiscoveryList.h"
#include "SystemMemoryMap.h"
#include "model/devices/Cmos.h"
#include "model/memory/DataFaults.h"
#include "model/memory/DramDecoder.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/SpdDecode.h"

namespace sim {

namespace {

// Eleven-character signatures compared byte by byte with the start of each structure's room;
// read_output_structure always compares exactly 11 characters, so both constants must keep that
// length.
constexpr const char* kTestSignature = "TSETMEMTXE$";
constexpr const char* kMarginSignature = "NIGRAM3RDD$";
// Bits 2-0 of this extended CMOS index carry the self-test request, and its 0x20 bit selects
// option 2 in the structure's option byte.
constexpr u8 kCmosExtendedTest = 0x7E, kOption2Bit = 0x20;

// Uppercase hex with a 0x prefix; for example, 4096 gives "0x1000".
std::string hex(u64 v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// Little-endian reads through at(), so an offset past the buffer throws std::out_of_range instead
// of reading beyond it. For example, the bytes 0x34, 0x12 give 0x1234, and dword joins two such
// words, low word first.
u16 word(const std::vector<u8>& b, u32 o) { return u16(b.at(o) | b.at(o + 1) << 8); }
u32 dword(const std::vector<u8>& b, u32 o) { return u32(word(b, o)) | u32(word(b, o + 2)) << 16; }

// The description's CMOS byte at power-on (0 when it gives none).
u8 described_cmos(const Machine& m, u8 index) {
  const auto& c = m.platform().cmos_extended;
  const auto it = c.find(index);
  return it == c.end() ? 0 : it->second;
}

// Common header checks of a structure: revision, length and checksum.
void check_header(const OutputStructure& s, const char* what, u32 header, u32 record, u32& records,
                  std::vector<std::string>& problems) {
  // Zeroed first so that a caller looping over records sees none when the length is rejected
  // below.
  records = 0;
  if (s.revision != 1) problems.push_back(std::string(what) + ": revision " + std::to_string(s.revision) + ", expected 1");
  // The length must cover the header, fit the room that was read, and leave whole records. For
  // example, a margin structure of 17 + 9×4 = 53 bytes gives 4 records, while 50 bytes is rejected
  // and its checksum is not judged.
  if (s.length < header || s.length > OutputLayout::kRoom || (s.length - header) % record != 0) {
    problems.push_back(std::string(what) + ": length " + std::to_string(s.length) + " is not " + std::to_string(header) +
                       " + " + std::to_string(record) + " x records within " + std::to_string(OutputLayout::kRoom) +
                       " bytes");
    return;
  }
  records = (s.length - header) / record;
  // read_output_structure sums the first length bytes modulo 256, so a correct checksum byte
  // brings the total to 0.
  if (s.sum != 0) problems.push_back(std::string(what) + ": byte sum over the length is " + hex(s.sum) + ", not 0");
}

// Enabled ranks of a working branch, by the description: ranks of every
// lockstep row whose DIMMs are there on both SMI channels and which the
// branch did not report failed.
u32 described_ranks(const MemoryDesc& desc, const DiscoveryListBytes& list, u32 br, int socket, int branch) {
  u32 ranks = 0;
  for (int d = 0; d < 2; ++d) {
    for (int s = 0; s < 2; ++s) {
      const SlotId a{socket, branch, 0, d, s}, b{socket, branch, 1, d, s};
      if (!desc.at(a).present || !desc.at(b).present) continue;
      bool counted = false;
      // Position d of slot s is lockstep row number d + 2·s (d=1, s=1 is row 3). The pair counts
      // if any valid, unfailed list row of this branch carries that number, and its rank count
      // comes from the channel 0 DIMM's SPD alone.
      for (int k = 0; k < int(DiscoveryListBytes::kMaxRows); ++k) {
        const u32 row = list.row(br, k);
        if (list.byte(row + DiscoveryListBytes::kValid) == 1 && list.byte(row + DiscoveryListBytes::kRowNumber) == d + 2 * s &&
            list.byte(row + DiscoveryListBytes::kFailed) == 0)
          counted = true;
      }
      if (counted) ranks += decode_spd(desc.at(a).spd).ranks;
    }
  }
  return ranks;
}

OutputCheckResult margin_check(const Machine& m, const DiscoveryListBytes& list) {
  OutputCheckResult r{"margin structure at 0x10D6E2 (signature, length, checksum, one record per enabled rank and SMI channel)", "", {}};
  const OutputStructure s = read_output_structure(m, OutputLayout::kMarginInfo, kMarginSignature);
  if (!s.present) {
    r.problems.push_back("no signature \"NIGRAM3RDD$\" at 0x10D6E2");
    return r;
  }
  u32 records = 0;
  // Header problems do not end the check; the record loop uses the count check_header derived,
  // which is zero when the length was rejected.
  check_header(s, "margin structure", OutputLayout::kMarginHeader, OutputLayout::kMarginRecord, records, r.problems);
  std::set<std::pair<u8, u8>> seen;
  for (u32 i = 0; i < records; ++i) {
    const u32 o = OutputLayout::kMarginHeader + OutputLayout::kMarginRecord * i;
    // Each 9-byte record has its type at byte 0, its length word at 1, the location at 3 with the
    // hub number in the high nibble, and the rank at 4. For example, location 0x21 rank 1 names
    // hub 2.
    const u8 loc = s.bytes[o + 3], rank = s.bytes[o + 4];
    const std::string name = "margin record " + std::to_string(i);
    if (s.bytes[o] != 1 || word(s.bytes, o + 1) != OutputLayout::kMarginRecord)
      r.problems.push_back(name + ": type " + std::to_string(s.bytes[o]) + " length " + std::to_string(word(s.bytes, o + 1)) +
                           ", expected 1 and 9");
    if ((loc >> 4) >= list.num_hubs() || rank > 3)
      r.problems.push_back(name + ": location " + hex(loc) + " rank " + std::to_string(rank) + " names no rank of the list");
    // Duplicate (location, rank) pairs are reported once for each repeat after the first.
    if (!seen.insert({loc, rank}).second) r.problems.push_back(name + ": location " + hex(loc) + " rank " + std::to_string(rank) + " twice");
  }
  const MemorySystem* memory = m.find_device<MemorySystem>();
  // Without a memory system the count against the description is skipped, leaving only the
  // structural findings.
  if (!memory) return r;
  // Rank margining runs in every boot: the request step always sets its
  // option bit (setup's margining bit adds the write Vref search to it).
  u32 expected = 0;
  {
    // Hubs are capped at kMaxHubs, and a branch with a non-zero status dword adds nothing. For
    // example, two working branches that each have one counted row of dual-rank DIMMs expect 2×2 +
    // 2×2 = 8 records.
    for (int h = 0; h < list.num_hubs() && h < int(DiscoveryListBytes::kMaxHubs); ++h)
      for (int b = 0; b < 2; ++b) {
        const u32 br = list.branch(h, b);
        if (list.dword(br + DiscoveryListBytes::kStatus) != 0) continue;
        // Socket and branch are taken from the IDs stored in the list bytes, not from the loop
        // indices, so the description's slots are matched to what the list recorded.
        expected += 2 * described_ranks(memory->desc(), list, br, list.byte(list.hub(h) + DiscoveryListBytes::kHubId),
                                        list.byte(br + DiscoveryListBytes::kBranchId));
      }
  }
  if (records != expected)
    r.problems.push_back(std::to_string(records) + " margin records, expected " + std::to_string(expected) +
                         " (enabled ranks x 2 SMI channels of the working branches)");
  return r;
}

OutputCheckResult test_info_check(const Machine& m) {
  OutputCheckResult r{"self-test structure at 0x10CDD1 (there exactly when an extended self test ran; signature, length, checksum)", "", {}};
  const OutputStructure s = read_output_structure(m, OutputLayout::kTestInfo, kTestSignature);
  // The request comes from the description's power-on CMOS value. The expected option below comes
  // from the CMOS device at the end of the run, and falls to 1 when there is no CMOS device.
  const u8 request = described_cmos(m, kCmosExtendedTest) & 7;
  const bool ran = request >= 1 && request <= 3;  // a request with a step table
  if (!ran) {
    // When no test ran, absence is the pass case, and a present structure is the only possible
    // problem.
    if (s.present)
      r.problems.push_back("a self-test structure at 0x10CDD1, but no extended self test ran (request " +
                           std::to_string(request) + ")");
    return r;
  }
  if (!s.present) {
    r.problems.push_back("no signature \"TSETMEMTXE$\" at 0x10CDD1 after extended self test " + std::to_string(request));
    return r;
  }
  u32 records = 0;
  check_header(s, "self-test structure", OutputLayout::kTestHeader, OutputLayout::kTestRecord, records, r.problems);
  // Header byte 16 holds the test number and byte 17 the option. For example, a power-on request
  // 0x02 with CMOS ending as 0x22 expects test 2 and option 2.
  if (s.bytes[16] != request)
    r.problems.push_back("test number " + std::to_string(s.bytes[16]) + ", expected " + std::to_string(request));
  u8 cmos_now = 0;
  if (const Cmos* c = m.find_device<Cmos>()) cmos_now = c->extended(kCmosExtendedTest);
  const u8 option = (cmos_now & kOption2Bit) ? 2 : 1;
  if (s.bytes[17] != option) r.problems.push_back("option byte " + std::to_string(s.bytes[17]) + ", expected " + std::to_string(option));
  // Also raised when the header length was rejected, since records is then 0.
  if (records == 0) r.problems.push_back("no record: an empty marker was expected at least");
  for (u32 i = 0; i < records; ++i) {
    const u32 o = OutputLayout::kTestHeader + OutputLayout::kTestRecord * i;
    const u8 type = s.bytes[o];
    // Only types 0 and 1 are accepted, each with length word 17.
    if (word(s.bytes, o + 1) != OutputLayout::kTestRecord || type > 1)
      r.problems.push_back("self-test record " + std::to_string(i) + ": type " + std::to_string(type) + " length " +
                           std::to_string(word(s.bytes, o + 1)));
    if (type == 0) {
      // A type 0 record passes only when it is the sole record and its bytes 3 to 16 are all 0xFF.
      bool marker = records == 1;
      for (u32 k = 3; k < OutputLayout::kTestRecord; ++k) marker = marker && s.bytes[o + k] == 0xFF;
      if (!marker) r.problems.push_back("self-test record " + std::to_string(i) + ": an empty marker that is not the only record or not all 0xFF");
    }
  }
  return r;
}

OutputCheckResult write_check(const Machine& m) {
  OutputCheckResult r{"processor writes to DRAM only in the memory test's dwords and [0x100000, 0x10DFF3)", "", {}};
  const DramDecoder* d = m.find_device<DramDecoder>();
  if (!d) {
    r.not_applicable = "no DRAM decoder in this description";
    return r;
  }
  size_t bad = 0;
  for (const DramDecoder::WriteSpan& w : d->processor_writes()) {
    // A span passes if it lies wholly in [0x100000, 0x10DFF3), or if it is a 4-byte write to a
    // page-aligned address below 256 MB. For example, 4 bytes at 0x2000 pass, while 4 bytes at
    // 0x2004 or 8 bytes at 0x2000 do not.
    const bool output = w.address >= OutputLayout::kOutputStart && w.address + w.length <= OutputLayout::kOutputEnd;
    const bool test_dword = w.length == 4 && (w.address & 0xFFF) == 0 && w.address < OutputLayout::kTestLength;
    if (output || test_dword) continue;
    // Only the first five offending writes are listed; for example, 8 bad writes give five lines
    // plus "... and 3 more".
    if (++bad <= 5) r.problems.push_back("write of " + std::to_string(w.length) + " byte(s) at " + hex(w.address));
  }
  if (bad > 5) r.problems.push_back("... and " + std::to_string(bad - 5) + " more");
  return r;
}

// When the memory stage's last progress tag went out (MTst or MFin): the
// memory test ran before it.
Nanos test_end(const Machine& m, bool& stopped) {
  // With no tag in the log the end is the current time, so stuck bits that became active at any
  // point up to now are counted.
  Nanos end = m.now();
  stopped = false;
  // The last tag in the log sets the end time. stopped stays true once any MTst appears, even if
  // an MFin follows it.
  for (const PortEvent& e : m.port_log()) {
    if (e.port != 0xE8) continue;
    if (e.value == OutputLayout::kTestTag) {
      stopped = true;
      end = e.time;
    } else if (e.value == 0x4D46696E) {  // "MFin"
      end = e.time;
    }
  }
  return end;
}

}  // namespace

OutputStructure read_output_structure(const Machine& m, u32 address, const char* signature) {
  OutputStructure s;
  // The whole room is read whatever the structure's length, so the fixed header offsets used below
  // are within the buffer.
  s.bytes = physical_bytes(m, address, OutputLayout::kRoom);
  // present reflects only the signature match; revision, length and sum are filled in even without
  // it, so callers test present first.
  s.present = std::equal(signature, signature + 11, s.bytes.begin(), [](char a, u8 b) { return u8(a) == b; });
  s.revision = s.bytes[11];
  s.length = dword(s.bytes, 12);
  // A length beyond the room leaves sum at 0, but check_header rejects that length before it looks
  // at the sum.
  if (s.length <= OutputLayout::kRoom) {
    u32 sum = 0;
    for (u32 i = 0; i < s.length; ++i) sum += s.bytes[i];
    s.sum = u8(sum);
  }
  return s;
}

std::vector<OutputCheckResult> check_outputs(const Machine& m, bool mode1_returned) {
  std::vector<OutputCheckResult> out;
  // A single not-applicable result stands in for all three checks when the stage did not return or
  // nothing decodes DRAM.
  if (!mode1_returned || !m.find_device<DramDecoder>()) {
    OutputCheckResult r{"output structures", !mode1_returned ? "the memory stage did not return" : "no DRAM decoder in this description", {}};
    out.push_back(r);
    return out;
  }
  const DiscoveryListBytes list = DiscoveryListBytes::read(m);
  out.push_back(test_info_check(m));
  out.push_back(margin_check(m, list));
  out.push_back(write_check(m));
  return out;
}

MemoryTestExpectation expected_memory_test(const Machine& m) {
  MemoryTestExpectation e;
  const DramDecoder* d = m.find_device<DramDecoder>();
  const MemorySystem* memory = m.find_device<MemorySystem>();
  if (!d || !memory) return e;
  const DecodeRegisters regs = d->registers();
  // The first described socket whose SAD entry enables DRAM supplies the decoders for test
  // addresses; with none, applies stays false.
  int socket = -1;
  for (const ProcessorDesc& p : m.platform().sockets)
    if (regs.sad[p.socket].dram_enabled) {
      socket = p.socket;
      break;
    }
  if (socket < 0) return e;
  e.applies = true;
  bool stopped = false;
  // Faults whose start time falls after the test ended are skipped, since they could not have been
  // read by it.
  const Nanos end = test_end(m, stopped);
  const u64 tolm = d->tolm(socket);
  for (const StuckBit& f : memory->desc().stuck_bits) {
    if (f.from > end) continue;
    const std::optional<FaultSpot> spot = locate(f, regs, socket);
    if (!spot) continue;
    // Every tested dword that DRAM answers: page-aligned, from 1 MiB (below
    // it the legacy memory answers), below 256 MB and TOLM.
    for (u64 a = 0x100000; a < OutputLayout::kTestLength && a < tolm; a += 4096) {
      const Decoded x = decode_address(regs, socket, a);
      // A dword reaches a fault only when it decodes to the fault's cell and the fault's byte lies
      // within the four bytes starting at x.byte.
      if (!x || !(x.cell == spot->cell) || spot->byte < x.byte || spot->byte >= x.byte + 4) continue;
      // For example, a fault byte two past x.byte with bit 5 gives 8×2 + 5 = 21.
      const int at = 8 * int(spot->byte - x.byte) + f.bit;
      // These are the two values the check expects the test to write at a. The fault is exposed if
      // either value holds the opposite level at that bit.
      const u32 first = u32(OutputLayout::kTestPattern + a), second = u32(~OutputLayout::kTestPattern + a);
      if (((first >> at) & 1) != f.value || ((second >> at) & 1) != f.value) {
        e.stops = true;
        e.why = f.name() + " is read by the dword at " + hex(a);
        // The search returns at the first exposing fault and dword, so why names only that one.
        return e;
      }
    }
  }
  e.why = "no stuck bit is both reached by a tested dword and exposed by its data";
  return e;
}

OutputCheckResult check_memory_test(const Machine& m, bool mode1_returned) {
  OutputCheckResult r{"memory test against the description's stuck bits", "", {}};
  const MemoryTestExpectation e = expected_memory_test(m);
  bool stopped = false;
  test_end(m, stopped);
  // The result is not applicable only when no socket decodes DRAM and no MTst appeared. An MTst
  // without a decoding socket is still judged, against an expectation of no stop.
  if (!e.applies && !stopped) {
    r.not_applicable = "no decoder decodes DRAM (the memory test did not run through one)";
    return r;
  }
  if (e.stops && !stopped) r.problems.push_back("the boot went on, but " + e.why);
  if (!e.stops && stopped) r.problems.push_back("the boot stopped with MTst, but " + e.why);
  if (stopped && mode1_returned) r.problems.push_back("the memory stage returned after its MTst stop");
  return r;
}

std::string memory_test_outcome(const Machine& m, bool mode1_returned) {
  bool stopped = false;
  test_end(m, stopped);
  // An MTst stop takes precedence over mode1_returned.
  if (stopped) return "failed: the boot stopped with MTst (0x401F)";
  if (mode1_returned) return "passed";
  return "not run (the memory stage did not reach it)";
}

}  // namespace sim
