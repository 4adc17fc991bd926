// 64-bit arithmetic written with 32-bit operations only, so that the
// image needs no compiler helper routines for it.
#pragma once

#include "Types.h"

namespace sillet {

// Counts of 32 or more move whole halves; 64 or more give 0.
u64 ShiftLeft64(u64 value, u32 count);
u64 ShiftRight64(u64 value, u32 count);

// The low 64 bits of value x factor.
u64 Multiply64By32(u64 value, u32 factor);

// Quotient of a 64-step shift-and-subtract loop. A divisor of 0 gives all
// ones (every step subtracts nothing and sets a bit). The remainder is
// stored when remainder is not null.
u64 Divide64By32(u64 dividend, u32 divisor, u32* remainder = nullptr);

}  // namespace sillet
