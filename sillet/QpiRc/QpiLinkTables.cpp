// Board data of this platform: the link parameter table (per CPU and IOH,
// per speed code, per link) and the clock ratio table, with their lookups.
#include "QpiRc/QpiLinkSteps.h"

namespace sillet {

namespace {

// CPU entries: B / E / G per socket, speed code and key (P-box index).
struct CpuEntrySource {
  // b becomes value 1 and 127 - b becomes value 2, written alike for both models. Example: b 42
  // gives 42 and 85. e becomes setting E and g becomes selector G.
  u8 b, e, g;
};
// Indexed [CPU id 0-3][speed code][key], where the key is the P-box index.
constexpr CpuEntrySource kCpuEntries[4][LINK_SPEED_CODES][4] = {
    {{{46, 0, 1}, {46, 0, 0}, {50, 0, 0}, {44, 0, 1}},
     {{44, 0, 1}, {44, 0, 0}, {48, 0, 0}, {42, 0, 1}},
     {{43, 0, 1}, {43, 0, 0}, {47, 0, 0}, {41, 0, 1}}},
    {{{51, 0, 1}, {46, 0, 1}, {46, 0, 0}, {48, 0, 0}},
     {{49, 0, 1}, {44, 0, 1}, {44, 0, 0}, {46, 0, 0}},
     {{48, 0, 1}, {43, 0, 1}, {43, 0, 0}, {45, 0, 0}}},
    {{{46, 0, 0}, {50, 2, 0}, {51, 0, 1}, {47, 0, 1}},
     {{44, 0, 0}, {48, 2, 0}, {49, 0, 1}, {45, 0, 1}},
     {{43, 0, 0}, {47, 2, 0}, {48, 0, 1}, {44, 0, 1}}},
    {{{42, 1, 1}, {47, 0, 1}, {46, 0, 0}, {48, 0, 0}},
     {{40, 1, 1}, {45, 0, 1}, {44, 0, 0}, {46, 0, 0}},
     {{39, 1, 1}, {44, 0, 1}, {43, 0, 0}, {45, 0, 0}}},
};
// Every CPU entry has F 15, so ProgramCpuLinkElectrical always writes register 0x5C for CPU links,
// and PackPboxF2Reg60 sets bits 28-24 to 0x1F.
constexpr u8 kCpuField = 15;
// IOH entries (both links alike): value 1 per model and speed code.
constexpr u8 kIohValue1Model14[LINK_SPEED_CODES] = {9, 16, 17};
// Only value 1 is set for IOH entries. Their other values and E, F and G stay 0.
constexpr u8 kIohValue1Model15[LINK_SPEED_CODES] = {17, 19, 20};

constexpr u8 kCpuRecords = 4, kCpuKeys = 4;
constexpr u8 kIohRecords = 2, kIohKeys = 2;
// Each record has one group per speed code, always variant 0.
constexpr u8 kGroups1 = LINK_SPEED_CODES, kGroups2 = 1;

// Entry byte offsets.
constexpr u32 kModel14Values = 1, kSettingE = 7, kFieldF = 8, kSelectorG = 10, kModel15Values = 11;

// The table starts zeroed and only byte 0 of the header is set. Entry layout: byte 0 is the key,
// bytes 1-6 the model-14 values, 7 is E, 8 is F, 10 is G and 11-16 the model-15 values. Byte 9
// stays 0.
constexpr LinkParameterTableBytes BuildLinkParameterTable() {
  LinkParameterTableBytes t{};
  t.byte[0] = kCpuRecords + kIohRecords;
  u32 at = LINK_TABLE_HEADER;
  for (u8 record = 0; record < kCpuRecords + kIohRecords; record++) {
    const bool cpu = record < kCpuRecords;
    const u8 id = cpu ? record : u8(record - kCpuRecords);
    const u8 n = cpu ? kCpuKeys : kIohKeys;
    t.byte[at++] = id;
    t.byte[at++] = cpu ? SOCKET_TYPE_CPU : SOCKET_TYPE_IOH;
    t.byte[at++] = n;
    t.byte[at++] = kGroups1;
    t.byte[at++] = kGroups2;
    for (u8 code = 0; code < LINK_SPEED_CODES; code++) {
      t.byte[at++] = code;
      t.byte[at++] = 0;   // variant
      for (u8 key = 0; key < n; key++) {
        u8* entry = &t.byte[at];
        entry[0] = key;
        if (cpu) {
          const CpuEntrySource& s = kCpuEntries[id][code][key];
          entry[kModel14Values + 1] = entry[kModel15Values + 1] = s.b;
          entry[kModel14Values + 2] = entry[kModel15Values + 2] = u8(127 - s.b);
          entry[kSettingE] = s.e;
          entry[kFieldF] = kCpuField;
          entry[kSelectorG] = s.g;
        } else {
          entry[kModel14Values + 1] = kIohValue1Model14[code];
          entry[kModel15Values + 1] = kIohValue1Model15[code];
        }
        // After the last entry, at is 16 + 4 x 215 + 2 x 113 = 1102, which the assertions below
        // confirm.
        at += LINK_ENTRY_SIZE;
      }
    }
  }
  return t;
}

}  // namespace

constexpr LinkParameterTableBytes LinkParameterTable = BuildLinkParameterTable();

namespace {

static_assert(LINK_TABLE_HEADER + kCpuRecords * LinkRecordSize(kCpuKeys, kGroups1, kGroups2) +
                  kIohRecords * LinkRecordSize(kIohKeys, kGroups1, kGroups2) ==
              LINK_TABLE_SIZE);
// (17 x 4 + 2) x 3 x 1 + 5 = 215. For IOH records, (17 x 2 + 2) x 3 + 5 = 113.
static_assert(LinkRecordSize(kCpuKeys, kGroups1, kGroups2) == 215);
static_assert(LinkRecordSize(kIohKeys, kGroups1, kGroups2) == 113);
// CPU 0, speed code 0, key 2: B = 50 -> values 50 and 77.
static_assert(LinkParameterTable.byte[LINK_TABLE_HEADER + 5 + 2 + 2 * LINK_ENTRY_SIZE + 2] == 50);
static_assert(LinkParameterTable.byte[LINK_TABLE_HEADER + 5 + 2 + 2 * LINK_ENTRY_SIZE + 3] == 77);

}  // namespace


// x = 12-20 by speed code 0-2.
const ClockRatioRow ClockRatioTable[CLOCK_RATIO_X_MAX - CLOCK_RATIO_X_MIN + 1][LINK_SPEED_CODES] = {
    {{{2, 3, 26, 23, 0, 0, 4, 4, 1, 9}}, {{6, 11, 32, 29, 0, 0, 4, 4, 1, 9}}, {{1, 2, 35, 31, 0, 0, 4, 4, 3, 9}}},
    {{{13, 18, 0, 0, 0, 0, 4, 4, 1, 9}}, {{13, 22, 0, 0, 0, 0, 4, 4, 1, 9}}, {{13, 24, 0, 0, 0, 0, 4, 4, 3, 9}}},
    {{{7, 9, 23, 20, 0, 0, 4, 4, 1, 8}}, {{7, 11, 28, 25, 0, 0, 4, 4, 1, 8}}, {{7, 12, 30, 27, 0, 0, 4, 4, 3, 8}}},
    {{{5, 6, 21, 19, 0, 0, 4, 4, 1, 7}}, {{15, 22, 26, 23, 0, 0, 4, 4, 1, 7}}, {{5, 8, 28, 25, 0, 0, 4, 4, 3, 7}}},
    {{{8, 9, 20, 17, 0, 0, 4, 4, 1, 7}}, {{8, 11, 24, 21, 0, 0, 4, 4, 1, 7}}, {{2, 3, 26, 23, 0, 0, 4, 4, 3, 7}}},
    {{{17, 18, 19, 16, 0, 0, 4, 4, 1, 6}}, {{17, 22, 23, 20, 0, 0, 4, 4, 1, 6}}, {{17, 24, 25, 22, 0, 0, 4, 4, 3, 6}}},
    {{{1, 1, 17, 15, 0, 0, 4, 4, 1, 6}}, {{9, 11, 21, 19, 0, 0, 4, 4, 1, 6}}, {{3, 4, 23, 21, 0, 0, 4, 4, 3, 6}}},
    {{{19, 18, 22, 22, 6, 8, 4, 4, 1, 6}}, {{19, 22, 20, 18, 0, 0, 4, 4, 1, 5}}, {{19, 24, 22, 20, 0, 0, 4, 4, 3, 5}}},
    {{{10, 9, 22, 22, 7, 9, 4, 4, 1, 6}}, {{10, 11, 19, 17, 0, 0, 4, 4, 1, 5}}, {{5, 6, 21, 19, 0, 0, 4, 4, 3, 5}}},
};
// Each initializer gives ten bytes, so bytes 10 and 11 of every row are 0.
static_assert(sizeof(ClockRatioRow) == 12);

const ClockRatioRow* FindClockRatioRow(u32 x, u8 speedCode) {
  // Example: x 16 with code 2 returns ClockRatioTable[4][2]. x 11 or 21 returns null.
  if (x < CLOCK_RATIO_X_MIN || x > CLOCK_RATIO_X_MAX || speedCode >= LINK_SPEED_CODES) return nullptr;
  return &ClockRatioTable[x - CLOCK_RATIO_X_MIN][speedCode];
}

bool FindLinkParameters(const u8* table, u32 size, u8 cpuModel, u8 id, u8 type, u8 key, u8 speedCode,
                        LinkParameters& out) {
  if (size < LINK_TABLE_HEADER) return false;
  const u32 records = table[0];
  u32 at = LINK_TABLE_HEADER;
  for (u32 r = 0; r < records; r++) {
    if (at + 5 > size) return false;
    const u8* record = &table[at];
    const u32 n = record[2], groups = u32(record[3]) * record[4];
    const u32 length = LinkRecordSize(n, record[3], record[4]);
    if (at + length > size) return false;
    // Only the first record with this id and type is searched. Failing inside it returns false
    // without trying later records.
    if (record[0] == id && record[1] == type) {
      const u32 groupSize = LINK_ENTRY_SIZE * n + 2;
      for (u32 g = 0; g < groups; g++) {
        const u8* group = record + 5 + g * groupSize;
        if (group[0] != speedCode || group[1] != 0) continue;
        for (u32 k = 0; k < n; k++) {
          const u8* entry = group + 2 + k * LINK_ENTRY_SIZE;
          if (entry[0] != key) continue;
          // Model 15 reads values from byte 11, other models from byte 1. out is written only on
          // success.
          const u32 values = cpuModel == WSM_EX_MODEL ? kModel15Values : kModel14Values;
          for (u32 v = 0; v < 6; v++) out.value[v] = entry[values + v];
          out.e = entry[kSettingE];
          out.f = entry[kFieldF];
          out.g = entry[kSelectorG];
          return true;
        }
        // Only the first group with the speed code and variant 0 is searched. A key missing from
        // it is not looked for in later groups.
        return false;
      }
      return false;
    }
    at += length;
  }
  return false;
}

}  // namespace sillet
