// A memory buffer register write over SMBus: four byte writes place the
// function and register, then the data bytes follow most significant
// first, the last one marked with bit 6 of the command.
#include "../../frame/Print.h"
#include "Spd.h"

namespace sillet {

MrcStatus WriteAmbSmb(Host& host, const HostDdrChannel& channel, u32 address, u32 value) {
  AmbSmbStep steps[kAmbWriteStepsMax];
  u32 count = 0;
  const MrcStatus valid = BuildAmbWriteSteps(address, channel.ChannelId, value, steps, &count);
  if (valid != MRC_SUCCESS) return valid;
  const u32 descriptor = channel.BufferSmbus;
  const u8 function = AmbFunctionByte(address, channel.ChannelId);
  const u8 reg = static_cast<u8>(address & 0xFF);
  TraceMessage(1, "MRC - WriteAmbSmb: %02x:%02x:%02x:%02x:%02x:%02x[START]\n", host.Socket, host.Branch,
               descriptor >> 16, descriptor & 0xFFFF, function, reg);
  for (u32 i = 0; i < count; ++i) {
    const MrcStatus status = WriteSmb(host, descriptor, steps[i].command, 1, &steps[i].data);
    if (status != MRC_SUCCESS) return status;
  }
  TraceMessage(1, "MRC - WriteAmbSmb: %02x:%02x:%02x:%02x:%02x:%02x[END]\n", host.Socket, host.Branch,
               descriptor >> 16, descriptor & 0xFFFF, function, reg);
  return MRC_SUCCESS;
}

}  // namespace sillet
