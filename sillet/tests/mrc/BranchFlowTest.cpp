// The per-branch pieces that are pure arithmetic over the Host: channel
// disabling, the branch record fill, the warning log, the rendezvous
// request rule and the processor identification.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "mrc/Mrc.h"
#include "mrc/MrcAssert.h"
#include "mrc/SocketInit.h"

using namespace sillet;

namespace {

// A branch with DIMMs in both slots of both DDR channels, on both SMI
// channels (lockstep), each with two enabled ranks of 8 (x 256 MB).
std::unique_ptr<Host> PopulatedHost() {
  auto host = std::make_unique<Host>();
  std::memset(host.get(), 0, sizeof(Host));
  host->Socket = 2;
  host->Branch = 1;
  for (auto& smi : host->Smi) {
    for (u32 d = 0; d < kDdrChannels; ++d) {
      HostDdrChannel& ch = smi.Ddr[d];
      ch.HasDimms = 1;
      ch.NumSlots = 2;
      for (u32 s = 0; s < kDimmSlots; ++s) {
        HostDimm& dimm = ch.Dimm[s];
        dimm.Present = 1;
        dimm.RankCount = 2;
        dimm.RankEnabled[0] = dimm.RankEnabled[1] = 1;
        dimm.RankSize[0] = dimm.RankSize[1] = 8;
        dimm.ChangeWord = 0xC0DE0000 + d * 2 + s;
      }
    }
  }
  for (u32 c = 0; c < kSmiChannels; ++c)
    for (u32 d = 0; d < kDdrChannels; ++d)
      for (u32 s = 0; s < kDimmSlots; ++s) {
        u8* spd = host->Spd[c][d][s];
        spd[4] = 0x03;  // bits 5:4 = 0
        spd[5] = 0x19;
        spd[7] = 0x09;  // 2 ranks (bits 5:3 = 1), x8
        spd[65] = 0x80, spd[66] = 0xB3;
        spd[117] = 0xCE, spd[118] = 0x00;
        spd[122] = 0x11, spd[123] = 0x22, spd[124] = 0x33, spd[125] = static_cast<u8>(0x40 + c);
        for (u32 i = 128; i <= 147; ++i) spd[i] = static_cast<u8>(i);
      }
  return host;
}

}  // namespace

TEST(MrcBranch, DisableDdrChannelReturnsTheBranchStatusWhenNothingIsLeft) {
  struct Case {
    u8 type;
    MrcStatus lastChannel;
  };
  for (const Case& c : {Case{1, 0x4019}, Case{4, 0x401A}, Case{5, 0x4002}, Case{6, 0x4016}, Case{9, 0x4016}}) {
    auto host = PopulatedHost();
    EXPECT_EQ(DisableDdrChannel(*host, 0, kDisableChannel, c.type), 0u);
    EXPECT_EQ(DisableDdrChannel(*host, 1, kDisableChannel, c.type), c.lastChannel) << int(c.type);
    for (auto& smi : host->Smi)  // both SMI channels go together
      for (auto& ch : smi.Ddr) {
        EXPECT_EQ(ch.HasDimms, 0);
        EXPECT_EQ(ch.FailureType, c.type);
        for (auto& dimm : ch.Dimm) EXPECT_TRUE(dimm.Failed && !dimm.Present && dimm.FailureType == c.type);
      }
  }
}

TEST(MrcBranch, DisableSingleSlots) {
  auto host = PopulatedHost();
  // Slot 1 alone leaves the channel populated while slot 0 works.
  EXPECT_EQ(DisableDdrChannel(*host, 0, kDisableSlot1, 4), 0u);
  EXPECT_EQ(host->Smi[1].Ddr[0].HasDimms, 1);
  EXPECT_TRUE(host->Smi[1].Ddr[0].Dimm[1].Failed);
  EXPECT_TRUE(host->Smi[1].Ddr[0].Dimm[0].Present);
  // Slot 0 takes slot 1 with it and empties the channel.
  EXPECT_EQ(DisableDdrChannel(*host, 1, kDisableSlot0, 1), 0u);
  EXPECT_EQ(host->Smi[0].Ddr[1].HasDimms, 0);
  EXPECT_FALSE(host->Smi[0].Ddr[1].Dimm[1].Present);
  // Now slot 0 of channel 0 goes too: nothing is left.
  EXPECT_EQ(DisableDdrChannel(*host, 0, kDisableSlot0, 5), 0x4002u);
}

TEST(MrcBranch, RecordFillCountsRowsAndAppendsFailedSlots) {
  auto host = PopulatedHost();
  host->DdrFrequency = 1;
  host->MbType = 2;
  host->CpuType = 2;
  host->CpuStepping = 0x12;
  host->PlatformValue = 2;
  // Channel 1, slot 0: rank 1 disabled -> one rank. Channel 0, slot 1:
  // rank 0 disabled -> no row. Channel 1, slot 1: absent but failed.
  host->Smi[0].Ddr[1].Dimm[0].RankEnabled[1] = 0;
  host->Smi[0].Ddr[0].Dimm[1].RankEnabled[0] = 0;
  HostDimm& gone = host->Smi[0].Ddr[1].Dimm[1];
  gone.Present = 0;
  gone.Failed = 1;
  gone.FailureType = 6;
  auto record = std::make_unique<BranchRecord>();
  std::memset(record.get(), 0, sizeof(BranchRecord));
  FillBranchRecord(*host, *record);

  EXPECT_EQ(record->BranchId, 1);
  EXPECT_EQ(record->Frequency, 1);
  EXPECT_EQ(record->MbType, 2);
  EXPECT_EQ(record->CpuStepping, 0x12);
  ASSERT_EQ(record->NumOfDimms, 2);
  const DimmRowRecord& first = record->DimmRow[0];
  EXPECT_EQ(first.Valid, 1);
  EXPECT_EQ(first.DimmRowNumber, 0);  // DDR 0, slot 0
  EXPECT_EQ(first.Spd[0].Addressing, (0x19 << 2) | 1);
  EXPECT_EQ(first.Spd[1].Organisation, 0x11);  // 9 + 8, ranks 2 in bits 5:3
  EXPECT_EQ(first.Rank[1].Enabled, 1);
  EXPECT_EQ(first.Rank[1].RankSize, 8);
  EXPECT_EQ(u16{first.DeviceVendorId}, 0xB380);
  EXPECT_EQ(u32{first.ModuleSerialNumber[1]}, 0x41332211u);
  const DimmRowRecord& second = record->DimmRow[1];
  EXPECT_EQ(second.DimmRowNumber, 1);  // DDR 1, slot 0
  EXPECT_EQ(second.Spd[0].Organisation, (0x11 & ~0x38) | (1 << 3));
  EXPECT_EQ(second.Rank[1].Enabled, 0);
  // The failed, absent slot follows the counted rows, uncounted.
  const DimmRowRecord& failed = record->DimmRow[2];
  EXPECT_EQ(failed.Valid, 0);
  EXPECT_EQ(failed.Failed, 1);
  EXPECT_EQ(failed.FailureType, 6);
  EXPECT_EQ(failed.DimmRowNumber, 3);
  // Identification bytes: SPD 117..121 then 128..147.
  EXPECT_EQ(record->IdentBytes[0][1][0], 0xCE);
  EXPECT_EQ(record->IdentBytes[0][1][5], 128);
  EXPECT_EQ(record->IdentBytes[0][1][24], 147);
  // Change-detection words of present, working DIMMs in the save area.
  u32 word = 0;
  std::memcpy(&word, reinterpret_cast<const u8*>(record.get()) + ChangeWordOffset(1, 1, 0), 4);
  EXPECT_EQ(word, 0xC0DE0002u);
  std::memcpy(&word, reinterpret_cast<const u8*>(record.get()) + ChangeWordOffset(0, 1, 1), 4);
  EXPECT_EQ(word, 0u);
}

TEST(MrcWarning, LogKeeps33AndDropsTheRest) {
  auto host = PopulatedHost();
  for (u32 i = 0; i < 40; ++i) LogWarning(*host, static_cast<u16>(100 + i), 1, 2, 3);
  EXPECT_EQ(u32{host->Warnings.Count}, 33u);
  EXPECT_EQ(u32{host->Warnings.Entry[0]}, WarningEntry(100, WarningLocation(100, 2, 1, 1, 2, 3)));
  EXPECT_EQ(u32{host->Warnings.Entry[32]} & 0xFFFF, 132u);
}

TEST(MrcRendezvous, TakingTheBusBackWinsARound) {
  EXPECT_EQ(CombineRendezvousRequests(0, 0), 0);
  EXPECT_EQ(CombineRendezvousRequests(0, 0x4016 & 0xFF), 0);  // a hub status is no request
  EXPECT_EQ(CombineRendezvousRequests(0, 1), 1);
  EXPECT_EQ(CombineRendezvousRequests(1, 1), 1);
  EXPECT_EQ(CombineRendezvousRequests(1, 3), 3);
  EXPECT_EQ(CombineRendezvousRequests(3, 1), 3);
  EXPECT_EQ(CombineRendezvousRequests(3, 0), 3);
}

TEST(MrcCpu, TypeAndSteppingCode) {
  struct Case {
    u32 signature;
    u8 type, stepping;
  };
  for (const Case& c : {Case{0x206E5, 1, 5}, Case{0x206E6, 1, 6}, Case{0x206E4, 1, 0xFF}, Case{0x206F0, 2, 0x10},
                        Case{0x206F2, 2, 0x12}, Case{0x206F3, 2, 0xFF}, Case{0x106A5, 0, 0xFF}}) {
    EXPECT_EQ(CpuTypeOf(c.signature), c.type) << std::hex << c.signature;
    EXPECT_EQ(CpuSteppingCodeOf(c.signature), c.stepping) << std::hex << c.signature;
  }
}
