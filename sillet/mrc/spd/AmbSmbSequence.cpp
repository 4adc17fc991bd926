// The memory buffer's register protocol over SMBus as byte sequences:
// four byte writes that place the function and register, then either the
// status and four data reads, or the data bytes most significant first.
#include "SmbusTransfer.h"

namespace sillet {

namespace {

constexpr bool ValidSize(u32 size) { return size == 1 || size == 2 || size == 4; }

}  // namespace

MrcStatus BuildAmbReadSteps(u32 address, u8 ddrChannelId, AmbSmbStep (&steps)[kAmbReadSteps]) {
  if (!ValidSize(AmbAccessSize(address))) return MRC_INVALID;
  const u8 function = AmbFunctionByte(address, ddrChannelId);
  const u8 reg = static_cast<u8>(address & 0xFC);
  const AmbSmbStep sequence[kAmbReadSteps] = {
      {1, 0x80, 0x00}, {1, 0x00, function}, {1, 0x00, 0x00}, {1, 0x40, reg},
      {0, 0x80, 0},  // status byte, not examined
      {0, 0x00, 0},  {0, 0x00, 0},          {0, 0x00, 0},    {0, 0x40, 0},
  };
  for (u32 i = 0; i < kAmbReadSteps; ++i) steps[i] = sequence[i];
  return MRC_SUCCESS;
}

u32 AmbReadValue(u32 address, u32 dword) {
  const u32 size = AmbAccessSize(address);
  const u32 shifted = dword >> (8 * (address & 3));
  return size >= 4 ? shifted : shifted & ((1u << (8 * size)) - 1);
}

MrcStatus BuildAmbWriteSteps(u32 address, u8 ddrChannelId, u32 value, AmbSmbStep (&steps)[kAmbWriteStepsMax],
                             u32* count) {
  *count = 0;
  const u32 size = AmbAccessSize(address);
  if (!ValidSize(size)) return MRC_INVALID;
  const u8 c = size == 4 ? 0x0C : (size == 2 ? 0x08 : 0x04);
  u32 n = 0;
  steps[n++] = {1, static_cast<u8>(c | 0x80), 0x00};
  steps[n++] = {1, c, AmbFunctionByte(address, ddrChannelId)};
  steps[n++] = {1, c, 0x00};
  steps[n++] = {1, c, static_cast<u8>(address & 0xFF)};
  for (u32 byte = size; byte-- > 0;) {
    const u8 command = byte == 0 ? static_cast<u8>(c | 0x40) : c;
    steps[n++] = {1, command, static_cast<u8>(value >> (8 * byte))};
  }
  *count = n;
  return MRC_SUCCESS;
}

}  // namespace sillet
