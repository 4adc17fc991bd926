// A memory buffer register read over SMBus: four byte writes place the
// function and register, then the status byte and the four data bytes
// (most significant first) are read back.
#include "../../frame/Print.h"
#include "Spd.h"

namespace sillet {

MrcStatus ReadAmbSmb(Host& host, const HostDdrChannel& channel, u32 address, u32* out) {
  AmbSmbStep steps[kAmbReadSteps];
  const MrcStatus valid = BuildAmbReadSteps(address, channel.ChannelId, steps);
  if (valid != MRC_SUCCESS) return valid;
  const u32 descriptor = channel.BufferSmbus;
  const u8 function = AmbFunctionByte(address, channel.ChannelId);
  const u8 reg = static_cast<u8>(address & 0xFC);
  TraceMessage(1, "MRC - ReadAmbSmb: %02x:%02x:%02x:%02x:%02x:%02x[START]\n", host.Socket, host.Branch,
               descriptor >> 16, descriptor & 0xFFFF, function, reg);
  *out = 0xFFFFFFFF;
  u32 dword = 0;
  for (u32 i = 0; i < kAmbReadSteps; ++i) {
    const AmbSmbStep& step = steps[i];
    u8 data = step.data;
    const MrcStatus status = step.write ? WriteSmb(host, descriptor, step.command, 1, &data)
                                        : ReadSmb(host, descriptor, step.command, 1, &data);
    if (status != MRC_SUCCESS) return status;
    if (i >= kAmbReadSteps - 4) dword = (dword << 8) | data;
  }
  *out = AmbReadValue(address, dword);
  TraceMessage(1, "MRC - ReadAmbSmb: %02x:%02x:%02x:%02x:%02x:%02x[END]. Data = %08x\n", host.Socket, host.Branch,
               descriptor >> 16, descriptor & 0xFFFF, function, reg, *out);
  return MRC_SUCCESS;
}

}  // namespace sillet
