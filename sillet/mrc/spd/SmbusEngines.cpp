// The two SMBus engines behind ReadSmb and WriteSmb: the chipset's SMBus
// host controller (I/O ports at the SMBus base, acquired and released
// around every transfer) and the socket's own processor SMBus controller
// (uncore device 0, function 2). Each transfer polls at most 1,000 times,
// 10 us apart.
#include "../../frame/Access.h"
#include "../../frame/Registers.h"
#include "../../frame/Timer.h"
#include "SmbusEngines.h"

namespace sillet {

namespace {

constexpr u32 kPolls = 1000;
constexpr u32 kPollMicroseconds = 10;

// Chipset host controller, offsets from the SMBus I/O base.
constexpr u16 IchStatus = 0;
constexpr u16 IchControl = 2;
constexpr u16 IchCommand = 3;
constexpr u16 IchAddress = 4;
constexpr u16 IchData = 5;
constexpr u8 kIchInUse = 1u << 6;
constexpr u8 kIchResults = 0x1E;     // interrupt, device error, collision, failed
constexpr u8 kIchErrors = 0x1C;      // device error, collision, failed
constexpr u8 kIchClear = 0x1E;
constexpr u8 kIchRelease = 0xFF;
constexpr u8 kIchStartByte = 0x44;
constexpr u8 kIchStartByteData = 0x48;
// The in-use bit is taken by reading it clear; a controller that stays in
// use is given up after 1,000 tries of 300 us.
constexpr u32 kIchAcquireTries = 1000;
constexpr u32 kIchAcquireMicroseconds = 300;

// Processor SMBus controller (uncore device 0, function 2).
constexpr u16 CpuSmbCommand = 0x280;
constexpr u16 CpuSmbStatus = 0x284;
constexpr u16 CpuSmbData = 0x288;
constexpr u32 kCpuSmbBusy = 1u << 12;
constexpr u32 kCpuSmbError = 1u << 13;
constexpr u32 kCpuSmbWriteDone = 1u << 14;
constexpr u32 kCpuSmbReadValid = 1u << 15;

MrcStatus FailureStatus(bool write) { return write ? MRC_SMBUS_WRITE_FAILURE : MRC_SMBUS_READ_FAILURE; }
MrcStatus TimeoutStatus(bool write) { return write ? MRC_SMBUS_WRITE_TIMEOUT : MRC_SMBUS_READ_TIMEOUT; }

MrcStatus ChipsetTransfer(Host& host, u8 slave, u8 command, bool write, u8* data) {
  const u16 base = host.SmbusBase;
  u32 tries = 0;
  while (IoRead8(base + IchStatus) & kIchInUse) {
    if (++tries >= kIchAcquireTries) return TimeoutStatus(write);
    MicroSecondDelay(&host, kIchAcquireMicroseconds);
  }
  IoWrite8(base + IchStatus, kIchClear);
  if (write) {
    IoWrite8(base + IchAddress, static_cast<u8>(slave & ~1u));
    IoWrite8(base + IchData, *data);
  } else {
    IoWrite8(base + IchAddress, static_cast<u8>(slave | 1u));
  }
  if (command == kSmbusNoCommand) {
    IoWrite8(base + IchControl, kIchStartByte);
  } else {
    IoWrite8(base + IchCommand, command);
    IoWrite8(base + IchControl, kIchStartByteData);
  }
  MrcStatus status = TimeoutStatus(write);
  for (u32 poll = 0; poll < kPolls; ++poll) {
    const u8 result = IoRead8(base + IchStatus);
    if (result & kIchResults) {
      if (!write) *data = IoRead8(base + IchData);
      status = (result & kIchErrors) ? FailureStatus(write) : MRC_SUCCESS;
      break;
    }
    MicroSecondDelay(&host, kPollMicroseconds);
  }
  IoWrite8(base + IchStatus, kIchRelease);
  return status;
}

MrcStatus ProcessorTransfer(Host& host, u8 slave, u8 command, bool write, bool word, u8* data) {
  const u8 socket = host.Socket;
  if (write) {
    const u32 value = word ? (data[0] | (static_cast<u32>(data[1]) << 8)) : data[0];
    CsrWrite32(socket, 0, 0, CpuSmbData, value);
  }
  const u8 transfer = CpuSmbusTransferCode(write, word, command);
  const u8 commandByte = command == kSmbusNoCommand && !word ? 0 : command;
  CsrWrite32(socket, 0, 0, CpuSmbCommand, CpuSmbusCommandWord(slave, commandByte, transfer));
  for (u32 poll = 0; poll < kPolls; ++poll) {
    const u32 result = CsrRead32(socket, 0, 0, CpuSmbStatus);
    if (!(result & kCpuSmbBusy)) {
      if (write) return (result & kCpuSmbError) || !(result & kCpuSmbWriteDone) ? FailureStatus(true) : MRC_SUCCESS;
      if ((result & kCpuSmbError) || !(result & kCpuSmbReadValid)) return FailureStatus(false);
      data[0] = static_cast<u8>(result);
      if (word) data[1] = static_cast<u8>(result >> 16);
      return MRC_SUCCESS;
    }
    MicroSecondDelay(&host, kPollMicroseconds);
  }
  return TimeoutStatus(write);
}

}  // namespace

MrcStatus SmbusTransfer(Host& host, u32 descriptor, u8 command, u32 count, u8* data, bool write) {
  const SmbusClass kind = ClassifySmbusComponent(SmbusComponent(descriptor), count);
  if (kind == SmbusClass::Invalid) return MRC_INVALID;
  // Block transfers have no user on this board; neither engine does them.
  if (kind == SmbusClass::Block) return MRC_STRUCTURE_FAILURE;
  if (kind == SmbusClass::ByteHighBit) command = static_cast<u8>(command | 0x80);
  const bool word = kind == SmbusClass::Word;
  const u8 slave = SmbusSlaveAddress(descriptor);
  if (SmbusEngine(descriptor) == kSmbusEngineChipset) {
    // The chipset controller is driven for byte transfers only.
    if (word) return MRC_STRUCTURE_FAILURE;
    return ChipsetTransfer(host, slave, command, write, data);
  }
  return ProcessorTransfer(host, slave, command, write, word, data);
}

}  // namespace sillet
