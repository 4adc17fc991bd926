// SetPlatformGpioBit: one bit of a platform signal, set or cleared under
// the socket's read-modify-write semaphore. The signal is named in the
// SMBus descriptor form: component id in bits 15-0, argument in bits 31-16.
//   component 1:  8-bit I/O port at the argument;
//   component 98: board register at the argument, behind the index/data
//                 port pair (under the index/data semaphore as well);
//   component 99: chipset GPIO register at GPIO base + argument (32-bit
//                 read, 16-bit write);
//   any other:    an SMBus device, read and written with ReadSmb/WriteSmb.
#pragma once

#include "../frame/Types.h"
#include "../mrc/Host.h"
#include "../mrc/MrcStatus.h"

namespace sillet {

inline constexpr u16 kGpioComponentIoPort = 1;
inline constexpr u16 kGpioComponentBoardRegister = 98;
inline constexpr u16 kGpioComponentChipsetGpio = 99;

constexpr u32 PlatformSignal(u16 component, u16 argument) {
  return (static_cast<u32>(argument) << 16) | component;
}

// The chipset GPIO register whose bit (socket + 2) selects the branch
// segment of that socket's SMBus, and board register 8 (SPD bus owner).
inline constexpr u32 kSmbusSegmentSignal = PlatformSignal(kGpioComponentChipsetGpio, 0x38);
inline constexpr u32 kSpdBusOwnerSignal = PlatformSignal(kGpioComponentBoardRegister, 0x08);

MrcStatus SetPlatformGpioBit(Host& host, u32 signal, u8 bit, u8 value);

}  // namespace sillet
