// The DRAM address decoders: mapper field arithmetic, the decode of hand-
// programmed SAD, TAD and mapper registers (two nodes interleaved, aliasing
// decoders, the hole below 4 GB), the register rules (TAD and hub indexes,
// SAD parity) and the sparse DRAM behind them.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/Machine.h"
#include "model/memory/AddressDecode.h"
#include "model/devices/Uncore.h"
#include "model/memory/DramDecoder.h"
#include "model/memory/SpdImage.h"

namespace sim {
namespace {

const std::string kDimms = std::string(SIM_PLATFORMS) + "/dimms";
constexpr u64 kGb = 1ull << 30;

// ---------------------------------------------------------------- mapper fields

struct LayoutCase {
  const char* name;
  u32 mode, row_column, dimm_rank_bank;
  bool ok;
  // {offset, width} of select, rank, bank low, bank, column, row.
  std::array<std::array<unsigned, 2>, 6> fields;
  unsigned bits;
};

TEST(MapperLayout, FieldOffsetsAndWidths) {
  const LayoutCase cases[] = {
      // 2R x4 1 Gb (14 rows, 11 columns, 8 banks), one member, mode 0: rank
      // at 0, bank start 1 with one enable, column start 3 with one enable,
      // row start 4: 1 + 3 + 9 + 14 = 27 line bits (8 GB).
      {"mode 0, one member", 0, 4 | 3u << 8 | 2u << 12 | 2u << 14, 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18, true,
       {{{0, 0}, {0, 1}, {0, 0}, {1, 3}, {4, 9}, {13, 14}}}, 27},
      // The same DIMM in mode 1: bank bit 0 at line bit 0, column from 1,
      // rank start 2, bank start 3 with one enable, row start 4.
      {"mode 1, one member", 1, 4 | 1u << 8 | 2u << 12 | 2u << 14, 2u << 8 | 2u << 12 | 3u << 14 | 2u << 18, true,
       {{{0, 0}, {10, 1}, {0, 1}, {11, 2}, {1, 9}, {13, 14}}}, 27},
      // Four members: two select bits first, then rank 2, bank 3, column
      // start 5 (offset 6), row start 6 (offset 15).
      {"mode 0, four members", 0, 6 | 5u << 8 | 2u << 12 | 2u << 14,
       3u << 5 | 2u << 8 | 2u << 12 | 3u << 14 | 2u << 18, true,
       {{{0, 2}, {2, 1}, {0, 0}, {3, 3}, {6, 9}, {15, 14}}}, 29},
      // Three members (bit 4): the walk skips the select step and the select
      // field goes on top of the row with two bits.
      {"mode 0, three members", 0, 4 | 3u << 8 | 2u << 12 | 2u << 14,
       4 | 1u << 4 | 3u << 5 | 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18, true,
       {{{27, 2}, {0, 1}, {0, 0}, {1, 3}, {4, 9}, {13, 14}}}, 29},
      // Four ranks (rank bit 1 enabled too), 16 rows (two row enables).
      {"mode 0, four ranks, 16 rows", 0, 5 | 2u << 4 | 2u << 6 | 4u << 8 | 2u << 12 | 2u << 14,
       0u << 8 | 2u << 12 | 2u << 22 | 2u << 14 | 2u << 18, true,
       {{{0, 0}, {0, 2}, {0, 0}, {2, 3}, {5, 9}, {14, 16}}}, 30},
      {"unknown mode", 2, 0x2000, 0, false, {}, 0},
      // Ten columns (no column enable): column and row share start 3; the
      // row, later in the walk, lies above the column.
      {"column and row at one start", 0, 3 | 3u << 8 | 2u << 12, 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18, true,
       {{{0, 0}, {0, 1}, {0, 0}, {1, 3}, {4, 8}, {12, 14}}}, 26},
      // A row start below the column's: the row runs into the bank field.
      {"overlapping fields", 0, 2 | 3u << 8 | 2u << 12, 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18, false, {}, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MapperLayout l = mapper_layout(c.mode, c.row_column, c.dimm_rank_bank);
    ASSERT_EQ(l.ok, c.ok) << l.why;
    if (!c.ok) {
      EXPECT_FALSE(l.why.empty());
      continue;
    }
    const MapperField* got[] = {&l.select, &l.rank, &l.bank_low, &l.bank, &l.column, &l.row};
    for (int i = 0; i < 6; ++i) {
      if (c.fields[i][1] == 0) {
        EXPECT_EQ(got[i]->width, 0u) << "field " << i;
        continue;
      }
      EXPECT_EQ(got[i]->offset, c.fields[i][0]) << "field " << i;
      EXPECT_EQ(got[i]->width, c.fields[i][1]) << "field " << i;
    }
    EXPECT_EQ(l.bits, c.bits);
  }
}

TEST(SadParity, EvenAndOddBits) {
  EXPECT_EQ(sad_parity(0, 0), 0u);
  EXPECT_EQ(sad_parity(1, 0), 1u);           // bit 0 of the targets
  EXPECT_EQ(sad_parity(2, 0), 2u);           // bit 1
  EXPECT_EQ(sad_parity(0x80000000u, 0), 2u); // bit 31 is odd
  EXPECT_EQ(sad_parity(0, 0x21), 3u);        // control bit 0 is even, bit 5 odd
  EXPECT_EQ(sad_parity(0, 0x100), 0u);       // control bits above 7 do not count
  EXPECT_EQ(sad_parity(0x20202020u, 0), 0u); // four odd bits
  EXPECT_EQ(sad_parity(0x20202020u, 0x20), 2u);
}

// ---------------------------------------------------------------- hand-programmed decoders

// Register writes as the firmware makes them, through the decoder's register
// behaviour.
struct Programmer {
  DramDecoder& d;
  void sad(int socket, int e, u64 last_address, u32 targets, u32 type, bool hemisphere = false) {
    u32 control = type | u32(e) << 10 | (hemisphere ? 0x10 : 0);
    if (type == 0) control |= 0x20;
    else control |= 0x08;
    control |= sad_parity(targets, control & 0xFF) << 8;
    d.csr_write(socket, DramDecoder::kSadTargets, targets);
    d.csr_write(socket, DramDecoder::kSadLimit + 4 * e, u32(last_address >> 28));
    d.csr_write(socket, DramDecoder::kSadCommit, control);
  }
  void enable(int socket) { d.csr_write(socket, DramDecoder::kSadControl, DramDecoder::kDramEnable); }
  // One TAD access word (write).
  void tad(int socket, int branch, u32 index, u32 select, u32 value, u32 ways, bool nxm = false) {
    const u32 word = (value & 0xFFFF) << 8 | ways << 24 | (nxm ? 1u << 26 : 0) | index << 4 | select << 2 | 2;
    d.csr_write(socket, u16(DramDecoder::kMcBlock + 0x1000 * branch + DramDecoder::kTadCommand), word);
  }
  void mc(int socket, int branch, u16 reg, u32 value) {
    d.csr_write(socket, u16(DramDecoder::kMcBlock + 0x1000 * branch + reg), value);
  }
  // Mapper 0 of a branch: one 2R x4 1 Gb pair in row 0, mode 0.
  void one_row_mapper(int socket, int branch) {
    mc(socket, branch, DramDecoder::kMapperRowColumn, 4 | 3u << 8 | 2u << 12 | 2u << 14);
    mc(socket, branch, DramDecoder::kMapperDimmRankBank, 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18);
    mc(socket, branch, DramDecoder::kMappingMode, 0);
    mc(socket, branch, DramDecoder::kRowFieldsLow, 0xFFFE0);  // row 0 = member 0 of mapper 0
    mc(socket, branch, DramDecoder::kRowFieldsHigh, 0xFFFFF);
  }
};

MemoryDesc with_dimms(std::initializer_list<std::pair<int, int>> nodes) {
  MemoryDesc m;
  const SpdBytes a = load_spd_file(kDimms + "/4g-2rx4-1333-rdimm.spd");
  for (auto [socket, branch] : nodes)
    for (int smi = 0; smi < 2; ++smi) {
      DimmDesc& d = m.at(SlotId{socket, branch, smi, 0, 0});
      d.present = true;
      d.type = "A";
      d.spd = a;
    }
  return m;
}

// Two nodes (S0.Br0 and S1.Br0, 8 GB each) interleaved line by line, TOLM
// 2 GB: SAD [0, 2 GB) DRAM, [2 GB, 4 GB) hole, [4 GB, 18 GB) DRAM, then
// nothing. Each node: TAD 0 up to 2 GB (local base 0), TAD 1 from 4 GB with
// local base 1 GB (NegativeLocalBase -4), one mapper up to 17 GB.
void program_two_nodes(DramDecoder& d, int sockets = 2) {
  Programmer p{d};
  for (int s = 0; s < sockets; ++s) {
    p.sad(s, 0, 2 * kGb - 1, 0x20202020, 0);
    p.sad(s, 1, 4 * kGb - 1, 0x11111111 * u32(2 * s + 1), 7);
    p.sad(s, 2, 18 * kGb - 1, 0x20202020, 0);
    for (int e = 3; e < 20; ++e) p.sad(s, e, 0xFFFFull << 28, 0x11111111 * u32(2 * s + 1), 7);
    p.enable(s);
  }
  for (int s = 0; s < 2; ++s) {
    p.tad(s, 0, 0, 0, 0, 1);
    p.tad(s, 0, 0, 1, 7, 1);
    p.tad(s, 0, 1, 0, 0xFFFC, 1);
    p.tad(s, 0, 1, 1, 71, 1);
    p.tad(s, 0, 0, 2, 71 >> 2, 1);
    p.one_row_mapper(s, 0);
  }
}

struct DecodeCase {
  const char* name;
  int requester;
  u64 address;
  DecodeMiss miss;
  DramCell cell;  // when DRAM
  u32 byte;
};

TEST(DramDecode, TwoNodesInterleaved) {
  DramDecoder d(with_dimms({{0, 0}, {1, 0}}), 2 * kGb);
  program_two_nodes(d);
  auto cell = [](int s, int rank, int bank, u32 row, u32 col, int half) {
    DramCell c;
    c.socket = u8(s);
    c.rank = u8(rank);
    c.bank = u8(bank);
    c.row = row;
    c.column_line = col;
    c.smi_half = u8(half);
    return c;
  };
  const DecodeCase cases[] = {
      {"line 0 goes to S0", 0, 0x0, DecodeMiss::None, cell(0, 0, 0, 0, 0, 0), 0},
      {"line 1 goes to S1", 0, 0x40, DecodeMiss::None, cell(1, 0, 0, 0, 0, 0), 0},
      {"line 2: S0 local line 1 = rank 1", 0, 0x80, DecodeMiss::None, cell(0, 1, 0, 0, 0, 0), 0},
      {"upper half of a line: the other SMI channel", 1, 0x24, DecodeMiss::None, cell(0, 0, 0, 0, 0, 1), 4},
      // 4 GB: local line 2^25 - 4 * 2^22 = 2^24 (1 GB of the node used
      // below TOLM): row bits start at line bit 13, row 0x800.
      {"4 GB continues after the low GB", 0, 4 * kGb, DecodeMiss::None, cell(0, 0, 0, 0x800, 0, 0), 0},
      // Line 2^26 + 6: local line 2^24 + 3 = rank 1, bank 1.
      {"4 GB + 0x180", 1, 4 * kGb + 0x180, DecodeMiss::None, cell(0, 1, 1, 0x800, 0, 0), 0},
      // The last line: S1, local line 2^27 - 1, every field at its top.
      {"last line of memory", 0, 18 * kGb - 64, DecodeMiss::None, cell(1, 1, 7, 0x3FFF, 0x1FF, 0), 0},
      {"TOLM hole", 0, 2 * kGb, DecodeMiss::NotDram, {}, 0},
      {"top of the hole", 1, 4 * kGb - 4, DecodeMiss::NotDram, {}, 0},
      {"above memory", 0, 18 * kGb, DecodeMiss::NotDram, {}, 0},
      {"socket 2 has no SAD programmed", 2, 0, DecodeMiss::DecodeOff, {}, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded got = decode_address(d.registers(), c.requester, c.address);
    ASSERT_EQ(got.miss, c.miss) << got.why;
    if (c.miss != DecodeMiss::None) continue;
    EXPECT_EQ(got.cell, c.cell) << got.cell.name() << " expected " << c.cell.name();
    EXPECT_EQ(got.byte, c.byte);
    // The inverse query finds the address again.
    const std::vector<u64> back = addresses_of(d.registers(), c.requester, got.cell);
    EXPECT_NE(std::find(back.begin(), back.end(), c.address & ~31ull), back.end());
    EXPECT_TRUE(d.probe(c.address, c.requester).usable) << d.probe(c.address, c.requester).why;
  }
}

TEST(DramDecode, SecondMapperStartsWhereTheFirstEnds) {
  // One node, rows 0 and 1 in mappers 0 and 1 (8 GB each), no interleave:
  // TAD 0 [0, 2 GB), TAD 1 [4 GB, 10 GB) and TAD 2 [10 GB, 18 GB), both with
  // local base 2 GB (NegativeLocalBase 8 - 16 = -8); MapMemory 9 and 17.
  MemoryDesc desc = with_dimms({{0, 0}});
  for (int smi = 0; smi < 2; ++smi) desc.at(SlotId{0, 0, smi, 1, 0}) = desc.at(SlotId{0, 0, smi, 0, 0});
  DramDecoder d(desc, 2 * kGb);
  Programmer p{d};
  p.sad(0, 0, 2 * kGb - 1, 0, 0);
  p.sad(0, 1, 4 * kGb - 1, 0x11111111, 7);
  p.sad(0, 2, 18 * kGb - 1, 0, 0);
  for (int e = 3; e < 20; ++e) p.sad(0, e, 0xFFFFull << 28, 0x11111111, 7);
  p.enable(0);
  p.tad(0, 0, 0, 0, 0, 0);
  p.tad(0, 0, 0, 1, 7, 0);
  p.tad(0, 0, 1, 0, 0xFFF8, 0);
  p.tad(0, 0, 1, 1, 39, 0);
  p.tad(0, 0, 2, 0, 0xFFF8, 0);
  p.tad(0, 0, 2, 1, 71, 0);
  p.tad(0, 0, 0, 2, 9, 0);
  p.tad(0, 0, 1, 2, 17, 0);
  p.one_row_mapper(0, 0);
  p.mc(0, 0, DramDecoder::kMapperRowColumn + 4, 4 | 3u << 8 | 2u << 12 | 2u << 14);
  p.mc(0, 0, DramDecoder::kMapperDimmRankBank + 4, 0u << 8 | 2u << 12 | 1u << 14 | 2u << 18);
  p.mc(0, 0, DramDecoder::kRowFieldsLow, 0xFFC20);  // row 0: mapper 0, row 1: mapper 1
  EXPECT_EQ(mapper_first_line(d.registers(), 0, 0, 1), 1ll << 27);
  const Decoded first = decode_address(d.registers(), 0, 10 * kGb);
  ASSERT_TRUE(first) << first.why;
  EXPECT_EQ(first.mapper, 1);
  EXPECT_EQ(first.mapper_line, 0);
  EXPECT_EQ(first.cell.ddr_channel, 1);
  EXPECT_EQ(first.cell.row, 0u);
  const Decoded last = decode_address(d.registers(), 0, 10 * kGb - 64);
  ASSERT_TRUE(last) << last.why;
  EXPECT_EQ(last.mapper, 0);
  EXPECT_EQ(last.cell.ddr_channel, 0);
  EXPECT_EQ(last.cell.row, 0x3FFFu);
  EXPECT_EQ(last.cell.column_line, 0x1FFu);
  EXPECT_EQ(decode_address(d.registers(), 0, 18 * kGb - 64).cell.row, 0x3FFFu);
  EXPECT_EQ(addresses_of(d.registers(), 0, first.cell), (std::vector<u64>{10 * kGb}));
}

TEST(DramDecode, AliasingDecodersAlias) {
  // One node; TAD 1 maps [4 GB, 6 GB) back onto local line 0, over the
  // lines TAD 0 already gives [0, 2 GB).
  DramDecoder d(with_dimms({{0, 0}}), 2 * kGb);
  Programmer p{d};
  p.sad(0, 0, 2 * kGb - 1, 0, 0);
  p.sad(0, 1, 4 * kGb - 1, 0x11111111, 7);
  p.sad(0, 2, 6 * kGb - 1, 0, 0);
  for (int e = 3; e < 20; ++e) p.sad(0, e, 0xFFFFull << 28, 0x11111111, 7);
  p.enable(0);
  p.tad(0, 0, 0, 0, 0, 0);
  p.tad(0, 0, 0, 1, 7, 0);
  p.tad(0, 0, 1, 0, u32(-16) & 0xFFFF, 0);  // local line = line - 16 * 2^22
  p.tad(0, 0, 1, 1, 23, 0);
  p.tad(0, 0, 0, 2, 5, 0);
  p.one_row_mapper(0, 0);
  d.set_enabled(true);
  const Decoded low = decode_address(d.registers(), 0, 0x1000);
  const Decoded high = decode_address(d.registers(), 0, 4 * kGb + 0x1000);
  ASSERT_TRUE(low) << low.why;
  ASSERT_TRUE(high) << high.why;
  EXPECT_EQ(low.cell, high.cell);
  ASSERT_TRUE(d.write(0, 4 * kGb + 0x1000, 4, 0x12345678));
  u64 v = 0;
  ASSERT_TRUE(d.read(0, 0x1000, 4, v));
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(addresses_of(d.registers(), 0, low.cell), (std::vector<u64>{0x1000, 4 * kGb + 0x1000}));
  EXPECT_TRUE(d.violations().empty());
}

// ---------------------------------------------------------------- register rules

TEST(DramDecoderRegisters, TadAccessWord) {
  DramDecoder d(MemoryDesc{}, 2 * kGb);
  const u16 cmd = DramDecoder::kMcBlock + 0x1000 + DramDecoder::kTadCommand;
  const u16 data = DramDecoder::kMcBlock + 0x1000 + DramDecoder::kTadReadData;
  struct Case {
    const char* name;
    u32 word;
    bool violation;
    bool read_back;
    u32 data;
  };
  const Case cases[] = {
      {"write SystemLimit of entry 9", 0x0102A596, false, false, 0},  // value 0x02A5, ways 1, index 9, select 1
      {"read it back", 0x95, false, true, 0x102A5},
      {"an entry never written holds no memory", 0x35, false, true, kTadReset},
      {"write MapMemory 3", 0x0000133A, false, false, 0},
      {"read MapMemory 3", 0x39, false, true, 0x13},
      {"entry 10 is a violation", 0x0000FFA6, true, false, 0},
      {"entry 15 is a violation", 0x0000FFF2, true, false, 0},
      {"mapper 4 is a violation", 0x0000014A, true, false, 0},
      {"register select 3 is a violation", 0x0000000E, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = d.violations().size();
    EXPECT_TRUE(d.csr_write(1, cmd, c.word));
    EXPECT_EQ(d.violations().size() - before, c.violation ? 1u : 0u);
    if (c.read_back) {
      u32 v = 0;
      EXPECT_TRUE(d.csr_read(1, data, v));
      EXPECT_EQ(v, c.data);
    }
  }
  // Nothing of entry 10 landed anywhere: entry 9 is unchanged.
  EXPECT_EQ(d.registers().of(1, 1).system_limit[9], 0x102A5u);
  EXPECT_NE(d.violations().front().what.find("TAD entry 10"), std::string::npos);
}

TEST(DramDecoderRegisters, SadCommit) {
  DramDecoder d(MemoryDesc{}, 2 * kGb);
  Programmer p{d};
  p.sad(0, 5, 8 * kGb - 1, 0x32103210, 0);
  EXPECT_EQ(d.registers().sad[0].targets[5], 0x32103210u);
  EXPECT_EQ(d.registers().sad[0].limit[5], 0x1Fu);
  EXPECT_TRUE(d.violations().empty());
  // Bad parity: committed, and named.
  d.csr_write(0, DramDecoder::kSadTargets, 1);
  d.csr_write(0, DramDecoder::kSadCommit, 6u << 10 | 0x20);
  ASSERT_EQ(d.violations().size(), 1u);
  EXPECT_NE(d.violations()[0].what.find("parity"), std::string::npos);
  // An I/O-low decoder write (bit 15, type 1) is the fabric's, not a SAD entry.
  d.csr_write(0, DramDecoder::kSadTargets, 0x77777777);
  EXPECT_FALSE(d.csr_write(0, DramDecoder::kSadCommit, 0x8000 | 2u << 10 | 8 | 1));
  EXPECT_EQ(d.registers().sad[0].targets[2], 0u);
  // Entry 20 and above do not exist.
  d.csr_write(0, DramDecoder::kSadCommit, 21u << 10);
  EXPECT_EQ(d.violations().size(), 2u);
}

TEST(DramDecoderRegisters, HubDecoderEntries) {
  DramDecoder d(MemoryDesc{}, 2 * kGb);
  auto entry = [&](u32 index, u32 word0, u32 word1, u32 base, u32 limit) {
    d.hub_write(0, DramDecoder::kHubIndex, index);
    d.hub_write(0, DramDecoder::kHubData, word0);
    d.hub_write(0, DramDecoder::kHubData + 4, word1);
    d.hub_write(0, DramDecoder::kHubData + 8, base);
    d.hub_write(0, DramDecoder::kHubData + 12, limit);
  };
  // Entry 0: [0, 2 GB) to node ids 1 (S0.Br0) and 5 (S1.Br0) alternating.
  u64 packed = 0;
  for (int k = 0; k < 8; ++k) packed |= u64(k & 1 ? 5 : 1) << (6 * k);
  packed <<= 16;
  entry(0, u32(packed) | 1, u32(packed >> 32), 0, 31);
  // A peer range at 13 (I/O hub target, node id 4) is the fabric's: fine.
  entry(13, 4u << 16 | 1, 0, 64, 80);
  EXPECT_TRUE(d.violations().empty());
  EXPECT_EQ(hub_dram_target(d.hub(0), 0x0), 0);
  EXPECT_EQ(hub_dram_target(d.hub(0), 0x40), 2);
  EXPECT_EQ(hub_dram_target(d.hub(0), 2 * kGb), -1);
  EXPECT_EQ(hub_dram_target(d.hub(0), 64ull << 26), -1);  // peer entries are no DRAM
  // A DRAM entry at index 13: out of the 13 DRAM entries.
  entry(13, u32(packed) | 1, u32(packed >> 32), 32, 63);
  ASSERT_EQ(d.violations().size(), 1u);
  EXPECT_NE(d.violations()[0].what.find("entry 13"), std::string::npos);
  u32 v = 0;
  d.hub_read(0, DramDecoder::kHubData, v);
  EXPECT_EQ(v, 4u << 16 | 1);  // the peer entry stays
}

// ---------------------------------------------------------------- the store

TEST(DramStore, ReachedOnlyWhenEnabledAndDecoded) {
  DramDecoder d(with_dimms({{0, 0}}), 2 * kGb);  // S1.Br0 has no DIMM
  program_two_nodes(d);
  u64 v = 0;
  EXPECT_FALSE(d.read(0, 0x100000, 4, v));  // not enabled: the flat memory answers
  d.set_enabled(true);
  ASSERT_TRUE(d.read(0, 0x100000, 4, v));
  EXPECT_EQ(v, DramDecoder::kFill);
  ASSERT_TRUE(d.write(0, 0x100004, 2, 0xBEEF));
  ASSERT_TRUE(d.read(1, 0x100000, 8, v));  // another socket, the same cell
  EXPECT_EQ(v, 0xDEADBEEFu | u64(0xDEADBEEF) << 32);
  ASSERT_TRUE(d.write(0, 0x100004, 4, 0x11223344));
  ASSERT_TRUE(d.read(1, 0x100004, 4, v));
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(d.stored_cells(), 1u);
  EXPECT_TRUE(d.violations().empty());
  // The hole, an absent DIMM, decoding switched off: violations, all ones.
  struct Miss {
    const char* name;
    u64 address;
    const char* what;
  };
  const Miss misses[] = {
      {"TOLM hole", 3 * kGb, "SAD entry not DRAM"},
      {"no DIMM on S1.Br0", 0x40, "no DIMM at socket1.branch0"},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.name);
    const size_t before = d.violations().size();
    ASSERT_TRUE(d.read(0, m.address, 4, v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    ASSERT_EQ(d.violations().size(), before + 1);
    EXPECT_NE(d.violations().back().what.find(m.what), std::string::npos) << d.violations().back().what;
  }
  d.csr_write(0, DramDecoder::kSadControl, 0);
  const size_t before = d.violations().size();
  EXPECT_TRUE(d.write(0, 0x100004, 4, 0));
  EXPECT_EQ(d.violations().size(), before + 1);
  ASSERT_TRUE(d.read(1, 0x100004, 4, v));  // the lost write changed nothing
  EXPECT_EQ(v, 0x11223344u);
  // A reset that keeps power keeps the cells; power-on clears them.
  d.reset(ResetKind::Warm);
  EXPECT_EQ(d.stored_cells(), 1u);
  d.reset(ResetKind::PowerOn);
  EXPECT_EQ(d.stored_cells(), 0u);
}

// S0.Br0 mirrored on S0.Br1 (same TAD and mapper, as the firmware leaves a
// slave); S1.Br0 spares rank 1 of row 0. Writes reach both copies, reads
// survive the master's DIMM dying and fail once the copy dies too; the
// spare rank is out of reach while its enable bit is set.
TEST(DramStore, SpareMirrorAndDeadDimms) {
  DramDecoder d(with_dimms({{0, 0}, {0, 1}, {1, 0}}), 2 * kGb);
  program_two_nodes(d);
  Programmer p{d};
  p.tad(0, 1, 0, 0, 0, 1);
  p.tad(0, 1, 0, 1, 7, 1);
  p.tad(0, 1, 1, 0, 0xFFFC, 1);
  p.tad(0, 1, 1, 1, 71, 1);
  p.tad(0, 1, 0, 2, 71 >> 2, 1);
  p.one_row_mapper(0, 1);
  p.mc(0, 0, DramDecoder::kMirrorControl, 3u | 1u << 5 | 2u << 10);  // master S0.Br0, slave NodeId 3
  p.mc(0, 1, DramDecoder::kMirrorControl, 1u | 3u << 5 | 1u << 14);
  d.set_enabled(true);

  const u64 a = 0x100000;  // line slot 0: S0.Br0
  const Decoded master = decode_address(d.registers(), 0, a);
  ASSERT_TRUE(master) << master.why;
  const std::optional<Decoded> copy = decode_mirror_copy(d.registers(), master, a);
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ(copy->cell.socket, 0);
  EXPECT_EQ(copy->cell.branch, 1);
  EXPECT_EQ(copy->cell.rank, master.cell.rank);
  EXPECT_EQ(copy->cell.row, master.cell.row);
  EXPECT_EQ(copy->cell.column_line, master.cell.column_line);
  EXPECT_FALSE(decode_mirror_copy(d.registers(), decode_address(d.registers(), 0, 0x40), 0x40));  // S1 mirrors nothing

  ASSERT_TRUE(d.write(1, a, 8, 0x0123456789ABCDEFull));
  auto held = [&](const DramCell& c) {
    const std::array<u8, 32> b = d.cell_bytes(c);
    u64 v = 0;
    for (int i = 0; i < 8; ++i) v |= u64(b[i]) << (8 * i);
    return v;
  };
  EXPECT_EQ(held(master.cell), 0x0123456789ABCDEFull);
  EXPECT_EQ(held(copy->cell), 0x0123456789ABCDEFull);

  const SlotId master_dimm{0, 0, 0, 0, 0}, slave_dimm{0, 1, 0, 0, 0};
  d.set_dimm_dead(master_dimm, true);
  u64 v = 0;
  ASSERT_TRUE(d.read(0, a, 8, v));
  EXPECT_EQ(v, 0x0123456789ABCDEFull);
  EXPECT_EQ(d.failover_reads(), 1u);
  EXPECT_TRUE(d.violations().empty());
  d.set_dimm_dead(slave_dimm, true);
  ASSERT_TRUE(d.read(0, a, 8, v));
  EXPECT_EQ(v, ~0ull);
  EXPECT_EQ(d.lost_reads(), 1u);
  ASSERT_EQ(d.violations().size(), 1u);
  EXPECT_NE(d.violations().back().what.find("data lost"), std::string::npos);
  d.set_dimm_dead(master_dimm, false);
  d.set_dimm_dead(slave_dimm, false);

  // S1.Br0: local line 0 is rank 0, line 1 rank 1 (addresses 0x40 and 0xC0).
  p.mc(1, 0, DramDecoder::kSpareControl, 0u << 5 | 1u << 10 | 1u << 12);
  EXPECT_TRUE(decode_address(d.registers(), 0, 0xC0));  // no enable: still reached
  p.mc(1, 0, DramDecoder::kSpareEnable, 0x80);
  EXPECT_EQ(decode_address(d.registers(), 0, 0xC0).miss, DecodeMiss::SpareCell);
  EXPECT_TRUE(decode_address(d.registers(), 0, 0x40));
  const size_t before = d.violations().size();
  ASSERT_TRUE(d.read(1, 0xC0, 4, v));
  EXPECT_EQ(d.violations().size(), before + 1);
  // DIMM sparing: the whole row.
  p.mc(1, 0, DramDecoder::kSpareControl, 0u << 5);
  EXPECT_EQ(decode_address(d.registers(), 0, 0x40).miss, DecodeMiss::SpareCell);
}

// ---------------------------------------------------------------- in the machine

TEST(DramDecoderMachine, RegistersThroughTheUncore) {
  Machine m(parse_platform(
      R"({"name": "dram", "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}},
          "sockets": [{"socket": 0}], "memory": {"dimm": "4g-2rx4-1333-rdimm"}})",
      std::string(SIM_PLATFORMS) + "/dram.json"));
  DramDecoder* d = m.find_device<DramDecoder>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->enabled());
  EXPECT_FALSE(d->claims(0, 0x100000));  // physical memory stays flat while decoding is off
  Access a;
  a.cpu = 0;
  // Uncore offset = device << 11 | function << 8 | register, bus 255.
  auto csr_write = [&](u16 offset, u32 value) {
    m.config_write(a, 255, u8(offset >> 11), u8((offset >> 8) & 7), u16(offset & 0xFF), 4, value);
  };
  auto csr_read = [&](u16 offset) { return m.config_read(a, 255, u8(offset >> 11), u8((offset >> 8) & 7), u16(offset & 0xFF), 4); };
  csr_write(0x3070, 0x0002A526);  // branch 1, SystemLimit 0x2A5 of entry 2
  csr_write(0x3070, 0x25);        // read it
  EXPECT_EQ(csr_read(0x3074), 0x2A5u);
  EXPECT_EQ(d->registers().of(0, 1).system_limit[2], 0x2A5u);
  EXPECT_EQ(d->registers().of(0, 0).system_limit[2], kTadReset);  // branch 0 untouched
  // Limits and mappers are plain storage the decode reads.
  csr_write(0x4080 + 4 * 3, 0x1F);
  csr_write(0x28E0, 0x2304);
  EXPECT_EQ(d->registers().sad[0].limit[3], 0x1Fu);
  EXPECT_EQ(d->registers().of(0, 0).row_column[0], 0x2304u);
  EXPECT_TRUE(m.violations().empty());
  csr_write(0x2070, 0xA6);  // entry 10
  ASSERT_EQ(m.violations().size(), 1u);
  EXPECT_NE(m.violations()[0].what.find("TAD entry 10"), std::string::npos);
  // Decoding on with TOLM 2 GB: [1 MiB, 2 GB) is the decoders', the rest not.
  m.uncore(0)->regs().poke(0x40E0, 8 | DramDecoder::kDramEnable);
  struct Claim {
    u64 address;
    bool dram;
  } claims[] = {{0xFFFFF, false}, {0x100000, true}, {0x7FFFFFFF, true}, {0x80000000, false}, {0xFEB20000, false}};
  for (const Claim& c : claims) EXPECT_EQ(d->claims(0, c.address), c.dram) << std::hex << c.address;
}

}  // namespace
}  // namespace sim
