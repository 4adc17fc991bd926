// SMBus device descriptors and the pure rules behind a transfer: what
// kind of transfer a component takes, the processor engine's command word,
// and the byte sequences of the memory buffer's register protocol.
//
// A descriptor (u32): bits 7-0 component id, bits 23-16 the 8-bit slave
// address (bit 0 is the read/write bit, set per transfer), bits 31-28 the
// engine (0 chipset host controller, 1 processor SMBus controller).
#pragma once

#include "../../frame/Types.h"
#include "../MrcStatus.h"

namespace sillet {

inline constexpr u8 kSmbusEngineChipset = 0;
inline constexpr u8 kSmbusEngineProcessor = 1;

// Component ids of this board's SMBus devices.
inline constexpr u8 kComponentSpd = 2;
inline constexpr u8 kComponentBuffer = 3;
inline constexpr u8 kComponentVrefPot = 15;

// Command byte value that means "no command byte": receive or send byte.
inline constexpr u8 kSmbusNoCommand = 0xFF;

constexpr u8 SmbusComponent(u32 descriptor) { return static_cast<u8>(descriptor & 0xFF); }
constexpr u8 SmbusSlaveAddress(u32 descriptor) { return static_cast<u8>((descriptor >> 16) & 0xFF); }
constexpr u8 SmbusEngine(u32 descriptor) { return static_cast<u8>(descriptor >> 28); }
constexpr u32 SmbusWithSlaveAddress(u32 descriptor, u8 address) {
  return (descriptor & ~0x00FF0000u) | (static_cast<u32>(address) << 16);
}

enum class SmbusClass : u8 {
  Invalid,       // not an SMBus component (0x4012)
  Byte,          // one byte, command as given
  ByteHighBit,   // one byte, bit 7 set in the command byte
  Word,          // two bytes
  Block,         // block transfer (not used on this board)
};

// Transfer class of a component for `count` bytes.
constexpr SmbusClass ClassifySmbusComponent(u8 component, u32 count) {
  switch (component) {
    case 2: case 4: case 5: case 10: case 11: case 15: case 16:
      return SmbusClass::Byte;
    case 3:
      return count == 1 ? SmbusClass::Byte : SmbusClass::Block;
    case 6: case 7:
      return SmbusClass::ByteHighBit;
    case 8: case 17:
      return SmbusClass::Block;
    case 12: case 13: case 14:
      return SmbusClass::Word;
    default:
      return SmbusClass::Invalid;
  }
}

// Transfer codes of the processor engine's command register bits 2-0.
inline constexpr u8 kCpuSmbReadByte = 0;
inline constexpr u8 kCpuSmbWriteByte = 1;
inline constexpr u8 kCpuSmbReceiveByte = 2;
inline constexpr u8 kCpuSmbSendByte = 3;
inline constexpr u8 kCpuSmbReadWord = 6;
inline constexpr u8 kCpuSmbWriteWord = 7;

// Transfer code for a byte or word transfer; `command` 0xFF on a byte
// transfer means receive/send without a command byte.
constexpr u8 CpuSmbusTransferCode(bool write, bool word, u8 command) {
  if (word) return write ? kCpuSmbWriteWord : kCpuSmbReadWord;
  if (command == kSmbusNoCommand) return write ? kCpuSmbSendByte : kCpuSmbReceiveByte;
  return write ? kCpuSmbWriteByte : kCpuSmbReadByte;
}

// Processor engine command word: bits 31-28 slave address bits 7-4, bit 27
// start, bits 26-24 slave address bits 3-1, bits 23-16 command byte,
// bits 2-0 transfer code.
constexpr u32 CpuSmbusCommandWord(u8 slaveAddress, u8 command, u8 transfer) {
  return (static_cast<u32>(slaveAddress >> 4) << 28) | (1u << 27) |
         (static_cast<u32>((slaveAddress >> 1) & 7) << 24) | (static_cast<u32>(command) << 16) |
         (transfer & 7u);
}

// ---- Memory buffer registers over SMBus --------------------------------
//
// A buffer register address word: bits 31-28 access size in bytes (1, 2
// or 4), bits 19-12 function, bits 7-0 register offset.

struct AmbSmbStep {
  u8 write;     // 1 write byte, 0 read byte
  u8 command;   // command byte
  u8 data;      // byte written (writes only)
};

inline constexpr u32 kAmbReadSteps = 9;
inline constexpr u32 kAmbWriteStepsMax = 8;

constexpr u32 AmbAccessSize(u32 address) { return address >> 28; }
// Function byte: the address's function with the DDR channel id in bits 5-3.
constexpr u8 AmbFunctionByte(u32 address, u8 ddrChannelId) {
  return static_cast<u8>(((address >> 12) & 0xFF) | (ddrChannelId << 3));
}

// The nine byte transfers of a register read; the four data reads come
// last and deliver bytes 3, 2, 1 and 0. MRC_INVALID (no steps) for an
// access size other than 1, 2 or 4.
MrcStatus BuildAmbReadSteps(u32 address, u8 ddrChannelId, AmbSmbStep (&steps)[kAmbReadSteps]);
// The value of a register read from the dword its four data reads gave.
u32 AmbReadValue(u32 address, u32 dword);
// The byte transfers of a register write (*count of them). MRC_INVALID
// (no steps) for an access size other than 1, 2 or 4.
MrcStatus BuildAmbWriteSteps(u32 address, u8 ddrChannelId, u32 value, AmbSmbStep (&steps)[kAmbWriteStepsMax],
                             u32* count);

}  // namespace sillet
