// The buffers' power management: clock gating of both DDR ports and the
// pads of DDR channels without DIMMs.
#include "../../frame/Print.h"
#include "../McRegisters.h"
#include "../link/SmiLink.h"
#include "../train/Train.h"
#include "Mc.h"
#include "McInternal.h"

namespace sillet {

namespace {

constexpr u16 kFieldUnusedPads = 30;  // buffer-wide chain: one bit per DDR channel without DIMMs
constexpr u8 kNoLaiChannel = 0xFF;

// One buffer register change: the bits in mask take those of value, through an inband
// read-modify-write.
struct BufferUpdate {
  u32 address;
  u32 mask;
  u32 value;
};

constexpr BufferUpdate kPortUpdates[] = {
    {0x400070D8, 0x700, 0x700},
    {0x400070DC, 1u << 24, 1u << 24},
    {0x4000307C, 1u << 26, 0},
};
constexpr BufferUpdate kChannel0Updates[] = {
    {0x100070D4, 1u << 0, 1u << 0},
    {0x400070F8, 0x2800, 0x2800},
};
constexpr BufferUpdate kPortUpdatesLast[] = {
    {0x40002040, 1u << 20, 1u << 20},
    {0x4000306C, 0xFF, 8},
};

// Stops at the first failing update and returns its status; later entries are not applied.
MrcStatus Apply(Host& host, u8 smi, u8 ddrId, const BufferUpdate* updates, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const MrcStatus status = ModifyAmbCfgInband(host, smi, ddrId, updates[i].address, updates[i].mask, updates[i].value);
    if (status != MRC_SUCCESS) return status;
  }
  return MRC_SUCCESS;
}

// For each SMI channel, every DDR port gets kPortUpdates, then kChannel0Updates on DDR channel 0
// only, then kPortUpdatesLast, addressed by its ChannelId. unused gathers bit d for each DDR
// channel without DIMMs, so an empty DDR channel 1 gives 0b10.
MrcStatus PowerSavingSteps(Host& host) {
  for (u8 smi = 0; smi < kSmiChannels; ++smi) {
    u32 unused = 0;
    for (u8 d = 0; d < kDdrChannels; ++d) {
      const HostDdrChannel& channel = host.Smi[smi].Ddr[d];
      MrcStatus status = Apply(host, smi, channel.ChannelId, kPortUpdates, 3);
      if (status == MRC_SUCCESS && d == 0) status = Apply(host, smi, channel.ChannelId, kChannel0Updates, 2);
      if (status != MRC_SUCCESS) return status;
      if (!channel.HasDimms) unused |= 1u << d;
      status = Apply(host, smi, channel.ChannelId, kPortUpdatesLast, 2);
      if (status != MRC_SUCCESS) return status;
    }
    // Any LAI channel set skips the pad write for the whole SMI channel.
    if (host.Smi[smi].LaiDdrChannel == kNoLaiChannel) {
      const MrcStatus status = WritePadField(host, smi, 0, kWideChain, kFieldUnusedPads, unused, 1);
      if (status != MRC_SUCCESS) return status;
    }
  }
  return MRC_SUCCESS;
}

}  // namespace

MrcStatus MBPowerSaving(Host& host) {
  TraceMessage(TRACE_MC, "MRC - MBPowerSaving[START]\n");
  const MrcStatus status = PowerSavingSteps(host);
  TraceMessage(TRACE_MC, "MRC - MBPowerSaving[END]. STATUS = %08x\n", status);
  return status;
}

}  // namespace sillet
