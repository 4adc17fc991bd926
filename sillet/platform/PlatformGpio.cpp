/*
 * Sets or clears one bit of a platform signal by reading the register, changing the bit and
 * writing the result back. The whole read-modify-write sits between the acquire and the release of
 * the socket's read-modify-write semaphore, and the component id in the signal chooses the access
 * path.
 */
#include "PlatformGpio.h"

#include "../frame/Access.h"
#include "../mrc/spd/Spd.h"
#include "PlatformHooks.h"

namespace sillet {

namespace {

u32 WithBit(u32 word, u8 bit, u8 value) {
  // The bit number is taken modulo 32, so bit 33 changes bit 1.
  const u32 mask = 1u << (bit & 31);
  return value ? (word | mask) : (word & ~mask);
}

}  // namespace

MrcStatus SetPlatformGpioBit(Host& host, u32 signal, u8 bit, u8 value) {
  const u16 component = static_cast<u16>(signal & 0xFFFF);
  const u16 argument = static_cast<u16>(signal >> 16);
  MrcStatus status = MRC_SUCCESS;
  OemAcquireRdMdfyWrtGpioSemaphore(host.Socket);
  switch (component) {
    case kGpioComponentIoPort:
      IoWrite8(argument, static_cast<u8>(WithBit(IoRead8(argument), bit, value)));
      break;
    case kGpioComponentBoardRegister: {
      // Board registers are byte wide; each access holds the index/data
      // semaphore inside this one.
      u8 reg = 0;
      ReadPlatformRegister(host.Socket, static_cast<u8>(argument), &reg);
      WritePlatformRegister(host.Socket, static_cast<u8>(argument), static_cast<u8>(WithBit(reg, bit, value)));
      break;
    }
    case kGpioComponentChipsetGpio: {
      const u16 port = static_cast<u16>(host.GpioBase + argument);
      IoWrite16(port, static_cast<u16>(WithBit(IoRead32(port), bit, value)));
      break;
    }
    default: {
      u8 byte = 0;
      // Only this SMBus path can fail. The byte is written back only when the read succeeded, and
      // every other path returns MRC_SUCCESS.
      status = ReadSmb(host, signal, kSmbusNoCommand, 1, &byte);
      if (status == MRC_SUCCESS) {
        byte = static_cast<u8>(WithBit(byte, bit, value));
        status = WriteSmb(host, signal, kSmbusNoCommand, 1, &byte);
      }
      break;
    }
  }
  OemReleaseRdMdfyWrtGpioSemaphore(host.Socket);
  return status;
}

}  // namespace sillet
