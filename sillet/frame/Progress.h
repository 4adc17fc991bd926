// Progress and status reporting: the one-byte POST port, the four-character
// progress port, the platform status port and the QuickPath checkpoint word
// kept in the legacy IOH.
#pragma once

#include "Types.h"

namespace sillet {

constexpr u16 PostCodePort = 0x80;
constexpr u16 ProgressPort = 0xE8;   // 32-bit, four ASCII characters, MSB first
constexpr u16 StatusPort = 0xCA2;    // platform status code

constexpr u8 STATUS_QPI_FAILURE = 0x8D;
constexpr u8 STATUS_MEMORY_FAILURE = 0x8E;
constexpr u8 STATUS_NO_MEMORY = 0x80;

constexpr u32 STATUS_SIGNAL_REPEATS = 101;
constexpr u32 STATUS_SIGNAL_PERIOD_US = 500000;

enum : u8 { STAGE_QPI = 0, STAGE_MEMORY = 1 };

// An argument of 0xFF leaves its field of the checkpoint word unchanged.
constexpr u8 PROGRESS_KEEP = 0xFF;
enum : u8 { PROGRESS_TYPE_CPU = 0, PROGRESS_TYPE_IOH = 1 };

// CheckpointWord: bus 0, device 20, function 1, offset 0x90 of the legacy
// IOH. Bits 31-24 socket mask, 20 socket type, 19-16 port, 15-8 major,
// 7-0 minor.
constexpr u32 CHECKPOINT_WORD_PCI = (20u << 15) | (1u << 12) | 0x90;

constexpr u32 ProgressCode(char a, char b, char c, char d) {
  return (static_cast<u32>(static_cast<u8>(a)) << 24) | (static_cast<u32>(static_cast<u8>(b)) << 16) |
         (static_cast<u32>(static_cast<u8>(c)) << 8) | static_cast<u32>(static_cast<u8>(d));
}

// The four-character code of a QuickPath (major, minor) pair, 0 when the
// pair is not in the progress table.
u32 QpiProgressCode(u8 major, u8 minor);

// Updates the checkpoint word through the MMCFG base the QuickPath stage
// recorded at its start (HostParm byte 0xB89), then reports the pair on the
// progress port (when the table knows it) and the major on port 0x80.
void QpiProgress(u32 mmcfgBase, u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor);

// Writes code to the status port 101 times, half a second apart (the
// QuickPath or the memory stage's delay); any other stage writes without
// waiting. Returns 101.
u32 StatusPortSignal(u8 stage, u8 code);

}  // namespace sillet
