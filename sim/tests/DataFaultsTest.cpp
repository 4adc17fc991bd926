// Stuck bits of DRAM cells: which reads they change, and the description
// entries that name them (every bad entry is refused with its place).
#include <gtest/gtest.h>

#include "model/DescReader.h"
#include "model/memory/DataFaults.h"

namespace sim {
namespace {

// Cell builds a cell at socket 1, branch 1, DDR channel 1 with only the row chosen; the cases read
// at Cell(5), so a fault built on row 6 never matches.
DramCell Cell(u32 row) {
  DramCell c;
  c.socket = 1;
  c.branch = 1;
  c.ddr_channel = 1;
  c.row = row;
  return c;
}

// AtCell builds a fault on bit `bit` of byte `byte` of that row, held at `value`; with the default
// `from` of 0 it applies from the start of the run.
StuckBit AtCell(u32 row, u32 byte, u8 bit, u8 value, Nanos from = 0) {
  StuckBit f;
  f.cell = Cell(row);
  f.byte = byte;
  f.bit = bit;
  f.value = value;
  f.from = from;
  return f;
}

TEST(StuckBits, ForceTheBitOfTheBytesTheyCover) {
  const DecodeRegisters regs;
  struct Case {
    const char* name;
    StuckBit fault;
    u32 byte;    // first byte read
    int n;       // bytes read
    Nanos now;
    u64 stored;  // as read from the cell
    u64 read;    // as the processor sees it
    int forced;
  } cases[] = {
      {"bit 0 of the first byte held at 1", AtCell(5, 8, 0, 1), 8, 4, 0, 0x5AC533CC, 0x5AC533CD, 1},
      {"already at its value", AtCell(5, 8, 2, 1), 8, 4, 0, 0x5AC533CC, 0x5AC533CC, 0},
      {"bit 7 of the third byte held at 0", AtCell(5, 10, 7, 0), 8, 4, 0, 0x5AC533CC, 0x5A4533CC, 1},
      {"byte before the read", AtCell(5, 7, 0, 1), 8, 4, 0, 0, 0, 0},
      {"byte after the read", AtCell(5, 12, 0, 1), 8, 4, 0, 0, 0, 0},
      {"another row", AtCell(6, 8, 0, 1), 8, 4, 0, 0, 0, 0},
      {"not yet active", AtCell(5, 8, 0, 1, 1000), 8, 4, 999, 0, 0, 0},
      {"active from its time on", AtCell(5, 8, 0, 1, 1000), 8, 4, 1000, 0, 1, 1},
  };
  // The read covers bytes [byte, byte + n), byte 8 at bits 0-7 of the value. For "bit 7 of the
  // third byte held at 0", byte 10 sits at bits 16-23; 0xC5 loses bit 7 to become 0x45, giving
  // 0x5A4533CC.
  for (const Case& c : cases) {
    u64 value = c.stored;
    // The result counts only bits the fault actually changed: in "already at its value", bit 2 of
    // 0xCC is already 1, so the count is 0 and the value is unchanged.
    EXPECT_EQ(apply_stuck_bits({c.fault}, regs, 1, c.now, Cell(5), c.byte, c.n, value, 0), c.forced) << c.name;
    EXPECT_EQ(value, c.read) << c.name;
  }
  // With a shift (the piece of a read split at a half line).
  u64 value = 0;
  // The last argument shifts the piece within the value: byte 0 bit 1 lands at bit 1 + 24 = 25.
  apply_stuck_bits({AtCell(5, 0, 1, 1)}, regs, 1, 0, Cell(5), 0, 1, value, 24);
  EXPECT_EQ(value, 1ull << 25);
}

TEST(StuckBits, DescriptionEntries) {
  const DescReader reader("p.json");
  // Every parse shares the reader named "p.json", whose name must start every error message
  // checked below.
  const auto parse = [&](const char* text) {
    return parse_stuck_bits(reader, nlohmann::json::parse(text), "memory.faults.stuck_bits");
  };
  const auto by_address = parse(R"([{"address": "0x200000", "bit": 3, "value": 1, "from_us": 2}])");
  ASSERT_EQ(by_address.size(), 1u);
  EXPECT_EQ(by_address[0].address.value_or(0), 0x200000u);
  EXPECT_EQ(by_address[0].bit, 3);
  // from_us is given in microseconds and `from` is held in nanoseconds: 2 µs becomes 2000.
  EXPECT_EQ(by_address[0].from, 2000u);
  // A cell entry is named by a slot path plus rank, bank, row and column; it leaves `address`
  // empty, and smi1 becomes smi_half 1.
  const auto by_cell = parse(
      R"([{"cell": "socket1.branch0.smi1.ddr1.slot1", "rank": 2, "bank": 5, "row": "0x123", "column": 7, "byte": 31, "bit": 7, "value": 0}])");
  ASSERT_EQ(by_cell.size(), 1u);
  EXPECT_FALSE(by_cell[0].address);
  EXPECT_EQ(by_cell[0].cell.socket, 1);
  EXPECT_EQ(by_cell[0].cell.smi_half, 1);
  EXPECT_EQ(by_cell[0].cell.slot, 1);
  EXPECT_EQ(by_cell[0].cell.rank, 2);
  EXPECT_EQ(by_cell[0].cell.row, 0x123u);
  EXPECT_EQ(by_cell[0].cell.column_line, 7u);
  EXPECT_EQ(by_cell[0].byte, 31u);

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {R"({"address": 0})", "memory.faults.stuck_bits: expected a list"},
      {R"([{"bit": 0, "value": 1}])", "memory.faults.stuck_bits[0]: give either \"address\" or \"cell\""},
      {R"([{"address": 0, "cell": "socket0.branch0.smi0.ddr0.slot0", "bit": 0, "value": 1}])", "give either"},
      {R"([{"address": 0, "value": 1}])", "memory.faults.stuck_bits[0]: missing \"bit\""},
      {R"([{"address": 0, "bit": 8, "value": 1}])", "memory.faults.stuck_bits[0].bit: value out of range"},
      {R"([{"address": 0, "bit": 0, "value": 2}])", "memory.faults.stuck_bits[0].value: value out of range"},
      {R"([{"address": 0, "bit": 0}])", "missing \"value\""},
      {R"([{"address": 0, "byte": 1, "bit": 0, "value": 1}])", "memory.faults.stuck_bits[0].byte: only with \"cell\""},
      {R"([{"cell": "socket4.branch0.smi0.ddr0.slot0", "bit": 0, "value": 1}])", "memory.faults.stuck_bits[0].cell: expected a slot"},
      {R"([{"cell": "socket0.branch0.smi0.ddr0.slot0", "byte": 32, "bit": 0, "value": 1}])", ".byte: value out of range"},
      {R"([{"address": 0, "bit": 0, "value": 1, "stuck": true}])", "unknown key \"stuck\""},
  };
  // Each entry must throw PlatformError; the check only requires the expected text somewhere in
  // the message, so short fragments like "give either" also pass.
  for (const auto& b : bad) {
    try {
      parse(b.text);
      ADD_FAILURE() << "accepted: " << b.text;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("p.json: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace sim
