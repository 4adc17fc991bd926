// The memory stage's output area after a boot, judged by raw offsets and
// against the description:
//
// T11 - the two self-describing structures, OEM_EXTENDED_MEMORY_TEST_INFO
// at 0x10CDD1 and OEM_DDR_MARGIN_INFO_UNION at 0x10D6E2 (each at most 2,321
// bytes: signature, revision 1, length, a checksum that makes the byte sum
// 0), no overlap, one margin record per enabled rank and SMI channel of the
// working branches when margining is on (none when it is off), the test
// structure exactly when an extended self test with a step table ran, and
// no processor write to DRAM outside the memory test's dwords and
// [0x100000, 0x10DFF3).
//
// T12 - the memory test against the description's stuck bits: a fault that
// a tested dword (page-aligned, below 256 MB, outside 0xA0000-0xFFFFF)
// reaches and the test's data exposes stops the boot with tag "MTst" on
// port 0xE8; otherwise the boot goes on.
#pragma once

#include <string>
#include <vector>

#include "model/Machine.h"

namespace sim {

struct OutputLayout {
  static constexpr u32 kTestInfo = 0x10CDD1, kMarginInfo = 0x10D6E2, kRoom = 2321;
  static constexpr u32 kOutputStart = 0x100000, kOutputEnd = 0x10DFF3;
  static constexpr u32 kTestHeader = 25, kTestRecord = 17, kMarginHeader = 17, kMarginRecord = 9;
  // The memory test: one dword per page of [0, 256 MB) but the legacy hole.
  static constexpr u32 kTestPattern = 0x5AA533CC, kTestLength = 0x10000000;
  static constexpr u32 kTestTag = 0x4D547374;  // "MTst"
};

struct OutputCheckResult {
  std::string name;
  std::string not_applicable;
  std::vector<std::string> problems;
  bool passed() const { return not_applicable.empty() && problems.empty(); }
};

// One parsed structure (either kind) read from physical memory.
struct OutputStructure {
  bool present = false;  // the signature is there
  u32 length = 0;
  u8 revision = 0;
  u8 sum = 0;            // byte sum over `length` bytes (when length fits the room)
  std::vector<u8> bytes; // the whole room
};
OutputStructure read_output_structure(const Machine& m, u32 address, const char* signature);

// T11. `mode1_returned`: the memory stage ran to its end (else nothing applies).
std::vector<OutputCheckResult> check_outputs(const Machine& m, bool mode1_returned);

// T12: what the description's stuck bits make of the memory test, against
// what the boot did. `mode1_returned` as above.
OutputCheckResult check_memory_test(const Machine& m, bool mode1_returned);

// Whether the memory test reaches and exposes the stuck bits of the
// description, under the decoders the machine holds now; with the first
// fault found, named.
struct MemoryTestExpectation {
  bool applies = false;  // a decoder that decodes DRAM
  bool stops = false;
  std::string why;
};
MemoryTestExpectation expected_memory_test(const Machine& m);

// The memory test's verdict as the run shows it: "passed", "failed (MTst)",
// "not run".
std::string memory_test_outcome(const Machine& m, bool mode1_returned);

}  // namespace sim
