// Registers closed-loop thermal throttling programs: the controller's
// throttle window and counting mode (MC block of the branch, box 6), the
// memory buffer's sensor polling (function 1, reached in band; address
// word bits 31:28 size, 14:12 function, 7:0 register) and the DIMM thermal
// sensor's own registers on the SMBus.
#pragma once

#include "../../frame/Types.h"

namespace sillet {

// Memory controller block.
inline constexpr u16 MC_THROTTLE_WINDOW0 = 0x2C4C;   // 23:8 max commands, 6:4 window, 3:1 mode
inline constexpr u16 MC_THROTTLE_WINDOW1 = 0x2C50;
inline constexpr u16 MC_THROTTLE_WINDOW2 = 0x2C54;
inline constexpr u16 MC_THROTTLE_COUNTING = 0x2C44;  // bit 0 enable, 6:2 commands counted
inline constexpr u16 MC_REFRESH_SCHEDULE_CLTT = 0x2AF0;  // bit 28: closed-loop throttling
inline constexpr u32 kMcClttEnable = 1u << 28;
inline constexpr u16 MC_THROTTLE_RESPONSE = 0x2C6C;  // MEM_THROTTLE_N response
inline constexpr u32 kThrottleResponse = 0x88001214;

// Throttle window word: bits 6:4 = 7, bits 3:1 = 2 with sensors polled, 1
// without.
inline constexpr u32 kThrottleWindowBase = 0x70;
inline constexpr u32 kThrottleModeSensors = 0x4;
inline constexpr u32 kThrottleModeNoSensors = 0x2;

// Counting words: bit 0 set, bits 6:2 = what is counted.
inline constexpr u32 kCountCas = 0x11;          // 00100: CAS only
inline constexpr u32 kCountRasCas = 0x19;       // 00110: RAS and CAS
inline constexpr u32 kCountPreRasCas = 0x1D;    // 00111: PRE, RAS and CAS

// Memory buffer, function 1: sensor polling.
inline constexpr u32 BUF_MTS_POLL_CONTROL = 0x20001086;  // 16-bit; bits 3:0 := 0111
inline constexpr u32 BUF_MTS_POLL_82 = 0x10001082;       // 8-bit := 0xF8
inline constexpr u32 BUF_MTS_POLL_81 = 0x10001081;       // 8-bit := 0xFF
inline constexpr u32 BUF_MTS_POLL_80 = 0x10001080;       // 8-bit := 0xFF
inline constexpr u32 BUF_MTS_POLL_8C = 0x4000108C;       // 32-bit; bit 2 cleared
inline constexpr u32 BUF_MTS_POLL_ENABLE = 0x20001084;   // 16-bit; bit 0 set
// Memory buffer, function 3: DDR port refresh (nRFC 23:16, bit 15
// auto-refresh, interval 14:0 in DRAM clocks).
inline constexpr u32 BUF_PORT_REFRESH = 0x40003070;
inline constexpr u32 kRefreshIntervalMask = 0x7FFF;

// DIMM thermal sensor (word registers, most significant byte first), at
// slave address 0x30 | the low four bits of the DIMM's SPD address.
inline constexpr u8 kMtsComponent = 14;         // word transfer
inline constexpr u8 kMtsAddressBase = 0x30;
inline constexpr u8 MTS_CAPABILITY = 0;         // bit 1: 0.25 degree accuracy band
inline constexpr u8 MTS_CONFIG = 1;             // 10:9 hysteresis, bit 3, bit 2
inline constexpr u8 MTS_CRITICAL = 4;           // limit in 1/16 degree C, bits 1:0 clear
inline constexpr u16 kMtsConfigBits = 0x0C;
inline constexpr u16 kMtsCapabilityAccurate = 1u << 1;
inline constexpr u16 kMtsLimitMask = 0xFFFC;
inline constexpr u16 kMtsLimitMax = 0x0FFC;     // the largest positive limit

}  // namespace sillet
