// Coherence set-up values on tables of cases.
#include <gtest/gtest.h>

#include "QpiRc/QpiCoherenceMath.h"

namespace {

using namespace sillet;

// Each row pairs the seven inputs, in BboxModeInputs order, with the expected mode code. Rows are
// grouped by hemisphere, and the group comments state the rule each group exercises.
TEST(CoherenceMath, ModeCodeChoice) {
  struct Case {
    u8 model, hemisphere, iohs, slave0, slave1;
    bool local, bit4;
    u8 code;
  } cases[] = {
      // hemisphere: 6 on model 15 without mirroring, else by IOH count
      {15, 1, 2, 0, 0, true, true, 6},
      {15, 1, 2, 1, 0, true, true, 1},
      {15, 1, 3, 0, 2, true, true, 0},
      {14, 1, 1, 0, 0, true, true, 1},
      {14, 1, 4, 0, 0, true, true, 0},
      // no hemisphere: 7 on model 15 with the IOH option and local masters
      {15, 0, 2, 0, 0, true, true, 7},
      {15, 0, 2, 3, 0, true, true, 7},
      {15, 0, 2, 3, 0, false, true, 2},
      {15, 0, 3, 0, 0, true, false, 3},
      {15, 0, 1, 0, 0, false, true, 7},  // no slaves: the masters do not count
      {14, 0, 2, 0, 0, true, true, 2},
      {14, 0, 4, 0, 0, true, true, 3},
  };
  for (const Case& c : cases) {
    // Aggregate initialisation follows the member order of BboxModeInputs, so reordering its
    // fields can shift these values into the wrong members.
    BboxModeInputs in{c.model, c.hemisphere, c.iohs, c.slave0, c.slave1, c.local, c.bit4};
    // The int casts print the u8 fields as numbers rather than as characters.
    EXPECT_EQ(ChooseBboxModeCode(in), c.code) << "model " << int(c.model) << " hemisphere " << int(c.hemisphere)
                                              << " iohs " << int(c.iohs) << " slaves " << int(c.slave0) << "/"
                                              << int(c.slave1);
  }
}

// A set register bit clears two map bits. Register 0x1 turns 0x3FF into 0x1FE on model 15 (ten
// bits), and turns 0xFF into 0x7E on model 14 (eight bits).
TEST(CoherenceMath, SliceAndCoreMaps) {
  struct Case {
    u8 model;
    u32 reg;
    u16 llc;
  } llc[] = {
      {15, 0x0, 0x3FF}, {15, 0x1, 0x1FE}, {15, 0x3, 0x0FC}, {15, 0x10, 0x3CF}, {15, 0x1F, 0x000},
      {15, 0xFFFFFFE0, 0x3FF},  // only bits 4-0 count
      {14, 0x0, 0xFF},  {14, 0x1, 0x7E},  {14, 0x8, 0xE7},  {14, 0x10, 0xFF},  {14, 0xF, 0x00},
  };
  for (const Case& c : llc) EXPECT_EQ(LlcMapOf(c.reg, c.model), c.llc) << std::hex << c.reg;
  // A clear upper half (0x000003FF) gives an empty core map even with low bits set. Model 14 keeps
  // only eight bits of 0x03FF03FF.
  EXPECT_EQ(CoreMapOf(0x03FF03FF, 15), 0x3FF);
  EXPECT_EQ(CoreMapOf(0x03FF00FF, 15), 0x0FF);
  EXPECT_EQ(CoreMapOf(0x03FF03FF, 14), 0x0FF);
  EXPECT_EQ(CoreMapOf(0x000003FF, 15), 0);
  // Slice blocks step by 0x800 from 0x4000 for slices 0 to 7, so slice 7 gives 0x4000 + 7 x 0x800
  // = 0x7800. Slice 8 jumps to 0xD000.
  EXPECT_EQ(SliceBlock(0), 0x4000);
  EXPECT_EQ(SliceBlock(7), 0x7800);
  EXPECT_EQ(SliceBlock(8), 0xD000);
  EXPECT_EQ(SliceBlock(9), 0xD800);
}

// kNoSliceOption is expected only for model 14 with codes 6 and 7. For the same model and code, e
// can change the bit: model 14, code 0 gives 1 at e 24 and 0 at e 12.
TEST(CoherenceMath, SliceOptionBit) {
  struct Case {
    u8 model, code, e, bit;
  } cases[] = {
      {15, 0, 30, 1}, {15, 1, 30, 0}, {15, 2, 12, 1}, {15, 6, 24, 0}, {15, 7, 24, 0},
      {14, 0, 24, 1}, {14, 2, 18, 1}, {14, 0, 12, 0}, {14, 5, 24, 1}, {14, 1, 24, 0},
      {14, 3, 12, 1}, {14, 6, 24, kNoSliceOption}, {14, 7, 24, kNoSliceOption},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LlcSliceOptionBit(c.model, c.code, c.e), c.bit) << int(c.model) << " code " << int(c.code) << " e "
                                                              << int(c.e);
}

TEST(CoherenceMath, SlicePoolSizes) {
  struct Case {
    // half and target are the j and t used in the table's formula comments, and socket is the s.
    u8 model, code, socket, half, target, pool;
  } cases[] = {
      {14, 0, 0, 0, 0, 32}, {14, 1, 3, 1, 7, 48}, {14, 2, 0, 0, 0, 24}, {14, 3, 0, 0, 0, 16},
      {14, 4, 0, 0, 0, 24}, {14, 5, 0, 0, 0, 32}, {14, 6, 0, 0, 0, 0},  {14, 7, 0, 0, 0, 0},
      {15, 1, 2, 0, 5, 48},
      // code 4: h = (t >> 1) + 4 x ((t + j) mod 2)
      {15, 4, 0, 0, 0, 48},  // h 0
      {15, 4, 0, 0, 1, 16},  // h 4
      {15, 4, 2, 0, 4, 48},  // h 2: socket 2 >> 1 == 2 >> 1
      {15, 4, 1, 1, 2, 16},  // h 1 + 4 = 5
      {15, 4, 1, 1, 3, 48},  // h 1
      // code 5: socket >> 2 against h >> 2
      {15, 5, 3, 0, 0, 32}, {15, 5, 3, 0, 1, 16},
      // codes 6 and 7: the socket's own targets 2s and 2s + 1
      {15, 6, 2, 0, 4, 64}, {15, 6, 2, 0, 3, 32}, {15, 7, 1, 1, 3, 32}, {15, 7, 1, 1, 4, 16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SlicePoolSize(c.model, c.code, c.socket, c.half, c.target), c.pool)
        << int(c.model) << " code " << int(c.code) << " s" << int(c.socket) << " j" << int(c.half) << " t"
        << int(c.target);
}

TEST(CoherenceMath, SliceAllocationRanges) {
  // The sentinel is preloaded into every field, so an expected kUntouched marks a slice the call
  // must not write. For example, slice 2 must stay untouched when enabled is 0xB.
  constexpr u32 kUntouched = 0xDEAD;
  struct Case {
    const char* what;
    u8 pool, enabled, width;
    u32 fields[5];
  } cases[] = {
      {"pool 32 over four", 32, 0xF, 4, {0xFF, 0x800FF, 0x1000FF, 0x1800FF, kUntouched}},
      {"pool 32 over three", 32, 0xB, 4, {0x7FF, 0xB07FF, kUntouched, 0x1603FF, kUntouched}},
      {"pool 48 over two: capped at 12", 48, 0x11, 5, {0xFFF, kUntouched, kUntouched, kUntouched, 0xC0FFF}},
      {"pool 16 over five", 16, 0x1F, 5, {0xF, 0x40007, 0x70007, 0xA0007, 0xD0007}},
      {"pool 64 over five: capped, rest dropped", 64, 0x1F, 5, {0xFFF, 0xC0FFF, 0x180FFF, 0x240FFF, 0x300FFF}},
      {"no enabled slice", 32, 0x0, 5, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
  };
  // Each expected word holds the slice's share as a run of low ones and its start from bit 16.
  // Pool 32 over slices 0, 1 and 3 gives shares of 11, 11 and 10 starting at 0, 11 and 22, hence
  // 0x7FF, 0xB07FF and 0x1603FF.
  for (const Case& c : cases) {
    // The fields are refilled for each case so that a value written by an earlier case cannot pass
    // as this one's.
    u32 fields[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    SliceAllocationFields(c.pool, c.enabled, c.width, fields);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(fields[k], c.fields[k]) << c.what << ", slice " << k;
  }
}

TEST(CoherenceMath, VectorBitsAndRemap) {
  // Codes other than 4/5: IOH i -> 2i, B-boxes of socket s -> 2s + 8, 2s + 9.
  for (u8 code : {0, 1, 2, 3, 6, 7})
    for (u8 s = 0; s < 4; s++) {
      EXPECT_EQ(NidToVectorBit(code, u8(4 * s)), 2 * s);
      EXPECT_EQ(NidToVectorBit(code, u8(4 * s + 1)), 2 * s + 8);
      EXPECT_EQ(NidToVectorBit(code, u8(4 * s + 3)), 2 * s + 9);
    }
  // Codes 4 and 5 map socket s's IOH to bit s and both of its B-boxes to bit s + 8, so the two
  // B-boxes share one bit.
  for (u8 code : {4, 5})
    for (u8 s = 0; s < 4; s++) {
      EXPECT_EQ(NidToVectorBit(code, u8(4 * s)), s);
      EXPECT_EQ(NidToVectorBit(code, u8(4 * s + 1)), s + 8);
      EXPECT_EQ(NidToVectorBit(code, u8(4 * s + 3)), s + 8);
    }

  // The expected table packs four fields, at bits 1, 6, 11 and 16.
  struct Remap {
    u8 mask;
    bool needed;
    u32 table;
    u8 slots;
  } remaps[] = {
      {0x4, true, (8u << 1) | (0u << 6) | (4u << 11) | (12u << 16), 0x1},   // single IOH at 2
      {0x9, true, (0u << 1) | (12u << 6) | (4u << 11) | (8u << 16), 0x3},   // IOHs 0 and 3
      {0x3, false, (0u << 1) | (4u << 6) | (8u << 11) | (12u << 16), 0x3},  // no remap needed
      {0x1, false, 0, 0},
      {0xD, false, 0, 0},  // three IOHs
  };
  for (const Remap& r : remaps) {
    EXPECT_EQ(IohRemapNeeded(r.mask), r.needed) << int(r.mask);
    // Rows with a zero table only check IohRemapNeeded; BuildIohRemap is not called for them.
    if (r.table) {
      const IohRemap got = BuildIohRemap(r.mask);
      EXPECT_EQ(got.table, r.table) << int(r.mask);
      EXPECT_EQ(got.slotMask, r.slots) << int(r.mask);
    }
  }
}

// The expected vectors follow the bit layout checked above. Socket 0's B-boxes give 0x300, and
// IOHs 0 and 1 give w = 0x5. Under hemisphere, the even B-box bits go to v0 (0x500) and the odd
// ones to v1 (0xA00).
TEST(CoherenceMath, AgentVectors) {
  struct Case {
    const char* what;
    u8 code, cpus, iohs, hemisphere;
    u32 v0, v1, w;
  } cases[] = {
      {"one CPU, one IOH", 7, 0x1, 0x1, 0, 0x300, 0, 0x1},
      {"four CPUs, IOHs 0 and 1", 7, 0xF, 0x3, 0, 0x3FF00 | (3u << 16), 0, 0x5},
      {"hemisphere splits the boxes", 6, 0x3, 0x1, 1, 0x500 | (1u << 16), 0xA00 | (1u << 16), 0x1},
      {"sockets 0, 1, 3 and IOH 1", 2, 0xB, 0x2, 0, 0xCF00 | (2u << 16), 0, 0x4},
      {"single IOH at 2 uses slot 0", 7, 0x1, 0x4, 0, 0x300, 0, 0x1},
      {"IOHs 1 and 3 use slots 0 and 1", 3, 0x3, 0xA, 0, 0xF00 | (1u << 16), 0, 0x5},
      {"codes 4 and 5 share one bit per socket", 4, 0x5, 0x3, 0, 0x500 | (1u << 16), 0, 0x3},
  };
  for (const Case& c : cases) {
    const AgentVectors v = BuildAgentVectors(c.code, c.cpus, c.iohs, c.hemisphere);
    EXPECT_EQ(v.v0, c.v0) << c.what;
    EXPECT_EQ(v.v1, c.v1) << c.what;
    EXPECT_EQ(v.w, c.w) << c.what;
  }
}

TEST(CoherenceMath, IohPortValues) {
  // Route word nibble per socket: bits 3-1 the port toward that CPU.
  struct Case {
    const char* what;
    // In route 0x2020, sockets 1 and 3 have nibble 2, whose bits 3-1 select port 1, so port1Cpus
    // is 0xA. A socket missing from cpus is not counted even when its nibble is set.
    u32 route;
    u8 cpus, code;
    bool bit25;
    u8 ioh;
    u8 port0Cpus, port1Cpus;
    // Only the crossed case adds bit 12 to both port words (0x3492 instead of 0x2492). Code 4, and
    // code 1 with bit 25 on IOH 1, leave only 0x2000.
    u32 port0, port1;
  } cases[] = {
      {"all on port 0", 0x0000, 0x3, 7, false, 0, 0x3, 0x0, 0x2492, 0x2492},
      {"two and two", 0x2200, 0xF, 3, false, 0, 0x3, 0xC, 0x2492, 0x2492},
      {"two and two crossed", 0x2020, 0xF, 3, false, 0, 0x5, 0xA, 0x3492, 0x3492},
      {"one and three", 0x2220, 0xF, 3, false, 1, 0x1, 0xE, 0x2492, 0x2492},
      {"code 4 drops the fixed bits", 0x2200, 0xF, 4, false, 0, 0x3, 0xC, 0x2000, 0x2000},
      {"code 1 with bit 25 on IOH 1", 0x0020, 0x3, 1, true, 1, 0x1, 0x2, 0x2000, 0x2000},
      {"code 1 with bit 25 on IOH 0", 0x0020, 0x3, 1, true, 0, 0x1, 0x2, 0x2492, 0x2492},
      {"absent CPUs do not count", 0x2222, 0x1, 7, false, 0, 0x0, 0x1, 0x2492, 0x2492},
  };
  for (const Case& c : cases) {
    // The arguments are route, cpus, code, bit25 and ioh, matching the case field order.
    const IohPortValues v = ComputeIohPortValues(c.route, c.cpus, c.code, c.bit25, c.ioh);
    EXPECT_EQ(v.port0Cpus, c.port0Cpus) << c.what;
    EXPECT_EQ(v.port1Cpus, c.port1Cpus) << c.what;
    EXPECT_EQ(v.port0, c.port0) << c.what;
    EXPECT_EQ(v.port1, c.port1) << c.what;
  }
}

}  // namespace
