// The SMI links of a branch: bring-up (stages 9, 11 and 12), buffer
// configuration access through the memory controller once a link is up,
// the buffer's miscellaneous pad scan chain over SMBus, and the link
// services the later stages use.
#pragma once

#include "../Host.h"
#include "../MrcStatus.h"

namespace sillet {

inline constexpr u32 kSmiLinkPrepare = 0;   // before the memory clocks change
inline constexpr u32 kSmiLinkFinal = 1;

// Stages.
MrcStatus InitAmbPreFbdTraining(Host& host);
MrcStatus StartFbdChannelTraining(Host& host);
MrcStatus InitAmbPostFbdTraining(Host& host);

// In-band buffer configuration access (address words as for SMBus).
MrcStatus ReadAmbCfgInband(Host& host, u8 smi, u8 ddrId, u32 address, u32* out);
MrcStatus WriteAmbCfgInband(Host& host, u8 smi, u8 ddrId, u32 address, u32 value);
// Read, replace the bits of mask by those of value, write; the value written
// goes to *written when given.
MrcStatus ModifyAmbCfgInband(Host& host, u8 smi, u8 ddrId, u32 address, u32 mask, u32 value,
                             u32* written = nullptr);

// Link health.
MrcStatus SmiLinkHealthTest(Host& host);
MrcStatus InbandTransactionTest(Host& host, u32 count);
void ResetErrorLogs(u8 socket, u8 branch);

// Services.
MrcStatus FastResetRetrain(Host& host);
void SmiLinkRequest(Host& host, u32 code);
// identification: a buffer identification word, or kAnyBuffer.
inline constexpr u32 kAnyBuffer = 0xFFFFFFFF;
bool BufferRevisionAtLeast(const HostDdrChannel& channel, u32 identification, u8 minimum);

// Miscellaneous pad scan chain (over SMBus).
struct PadScanDescriptor {
  u16 FirstBit;
  u8 Width;
};
// Descriptor of misc-chain field `field` of set `set` (0 MB2, 1 MB1).
PadScanDescriptor MiscPadScanField(u8 set, u8 field);
MrcStatus PadScanMisc(Host& host, u8 smi);
MrcStatus ReadPadScanField(Host& host, u8 smi, PadScanDescriptor field, u32* lo, u32* hi);
MrcStatus WritePadScanField(Host& host, u8 smi, PadScanDescriptor field, u32 lo, u32 hi, u8 mode);
MrcStatus UpdatePadScanField(Host& host, u8 smi, PadScanDescriptor field, u32 value[2], bool set, bool write,
                             u8 mode);

}  // namespace sillet
