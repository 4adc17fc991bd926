// Fixed-width types shared by every part of the firmware module.
// The module is freestanding: no standard library headers beyond these.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sillet {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using s8 = int8_t;
using s16 = int16_t;
using s32 = int32_t;
using s64 = int64_t;

// Physical addresses are 32-bit numbers, never pointers.
using PhysAddr = u32;

}  // namespace sillet
