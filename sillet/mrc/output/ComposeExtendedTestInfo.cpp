// OEM_EXTENDED_MEMORY_TEST_INFO composed from the branch records' self-test
// logs: a 25-byte header and one 17-byte record per error record found, or
// one empty marker when no DIMM logged anything.
#include "Output.h"

namespace sillet {

namespace {

constexpr u8 kSignature[11] = {'T', 'S', 'E', 'T', 'M', 'E', 'M', 'T', 'X', 'E', '$'};

void Put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

void Put32(u8* p, u32 v) {
  Put16(p, static_cast<u16>(v));
  Put16(p + 2, static_cast<u16>(v >> 16));
}

void PutRecord(u8* p, const MemBistErrorRecord& e) {
  p[0] = 1;
  Put16(p + 1, kTestInfoRecordBytes);
  Put16(p + 3, e.DimmNumber);
  p[5] = e.RankNumber;
  p[6] = e.Bank;
  Put16(p + 7, e.Row);
  Put16(p + 9, e.Column);
  p[11] = e.ByteLane;
  p[12] = e.Timeout;
  Put32(p + 13, e.ErrorAddress);
}

}  // namespace

ComposeResult ComposeExtendedTestInfo(const MhubDiscoveryList& list, const TestInfoStamp& stamp, u8* out, u32 room) {
  ComposeResult result = {0, 0, 0};
  if (room > kOutputStructureRoom) room = kOutputStructureRoom;
  if (room < kTestInfoHeaderBytes + kTestInfoRecordBytes) return result;

  // The test that ran is the first request found. A request that selects
  // no step table ran no test at all (the rendezvous around it still
  // happened): a structure would report a test without errors that never
  // looked at the memory, so none is written.
  u32 request = 0;
  for (u32 h = 0; h < kMaxHubs && request == 0; ++h)
    for (u32 b = 0; b < kBranchesPerHub && request == 0; ++b) request = list.Hub[h].Branch[b].ExtendedMemBistRequest;
  if (request < kExtendedTestFirst || request > kExtendedTestLast) return result;

  for (u32 i = 0; i < 11; ++i) out[i] = kSignature[i];
  out[11] = 1;
  out[16] = static_cast<u8>(request - 10);
  out[17] = stamp.Option;
  for (u32 i = 0; i < 6; ++i) out[18 + i] = stamp.Time[i];
  out[kTestInfoChecksumOffset] = 0;

  // Only as many records as the room holds: the margin structure follows
  // right after it and must stay whole. The logs can hold more (four per
  // DIMM); the ones past the room are left out, in list order.
  const u32 capacity = (room - kTestInfoHeaderBytes) / kTestInfoRecordBytes;
  u32 length = kTestInfoHeaderBytes;
  for (u32 h = 0; h < kMaxHubs; ++h) {
    for (u32 b = 0; b < kBranchesPerHub; ++b) {
      const BranchRecord& branch = list.Hub[h].Branch[b];
      for (u32 c = 0; c < 2; ++c) {
        for (u32 d = 0; d < 2; ++d) {
          for (u32 s = 0; s < 2; ++s) {
            const MemBistErrorLog& log = branch.MemBistLog[c][d][s];
            const u32 count = log.Count < 4 ? log.Count : 4;
            for (u32 i = 0; i < count; ++i) {
              if (result.Records == capacity) {
                ++result.Dropped;
                continue;
              }
              PutRecord(out + length, log.Record[i]);
              length += kTestInfoRecordBytes;
              ++result.Records;
            }
          }
        }
      }
    }
  }
  if (result.Records == 0 && result.Dropped == 0) {
    // The empty marker: type 0, length 17, every other byte 0xFF.
    out[length] = 0;
    Put16(out + length + 1, kTestInfoRecordBytes);
    for (u32 i = 3; i < kTestInfoRecordBytes; ++i) out[length + i] = 0xFF;
    length += kTestInfoRecordBytes;
    result.Records = 1;
  }
  Put32(out + 12, length);
  out[kTestInfoChecksumOffset] = OutputChecksum(out, length, kTestInfoChecksumOffset);
  result.Length = length;
  return result;
}

}  // namespace sillet
