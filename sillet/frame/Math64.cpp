#include "Math64.h"

namespace sillet {

namespace {

u32 Low(u64 v) { return static_cast<u32>(v); }
u32 High(u64 v) { return static_cast<u32>(v >> 32); }
u64 Join(u32 high, u32 low) { return (static_cast<u64>(high) << 32) | low; }

}  // namespace

u64 ShiftLeft64(u64 value, u32 count) {
  u32 low = Low(value);
  u32 high = High(value);
  if (count >= 64) return 0;
  if (count >= 32) return Join(low << (count - 32), 0);
  if (count == 0) return value;
  return Join((high << count) | (low >> (32 - count)), low << count);
}

u64 ShiftRight64(u64 value, u32 count) {
  u32 low = Low(value);
  u32 high = High(value);
  if (count >= 64) return 0;
  if (count >= 32) return Join(0, high >> (count - 32));
  if (count == 0) return value;
  return Join(high >> count, (low >> count) | (high << (32 - count)));
}

u64 Multiply64By32(u64 value, u32 factor) {
  // Four 16x16 partial products per 32-bit half would also do; the
  // compiler turns a 32x32->64 product into one mul instruction.
  u64 lowProduct = static_cast<u64>(Low(value)) * factor;
  u32 highProduct = High(value) * factor;  // only its low 32 bits count
  return Join(High(lowProduct) + highProduct, Low(lowProduct));
}

u64 Divide64By32(u64 dividend, u32 divisor, u32* remainder) {
  u32 qHigh = High(dividend);
  u32 qLow = Low(dividend);
  // The partial remainder needs 33 bits: rem < divisor before each shift.
  u32 rem = 0;
  for (u32 step = 0; step < 64; ++step) {
    u32 carry = rem >> 31;
    rem = (rem << 1) | (qHigh >> 31);
    qHigh = (qHigh << 1) | (qLow >> 31);
    qLow <<= 1;
    if (carry != 0 || rem >= divisor) {
      rem -= divisor;
      qLow |= 1;
    }
  }
  if (remainder != nullptr) *remainder = rem;
  return Join(qHigh, qLow);
}

}  // namespace sillet
