// The output clamp search of a buffer: raise the clamp code (buffer-wide
// field 35 bits 6:4) until the comparator (field 39 bit 5) drops, then
// settle one code below. A comparator that never drops leaves the clamps
// off.
#include "InterfaceConfig.h"
#include "TrainCommon.h"

namespace sillet {

namespace {
constexpr u16 kClampField = 35, kComparatorField = 39;
constexpr u32 kComparator = Bit(5);
constexpr u32 kLastCode = 7;
}  // namespace

MrcStatus OutputClampSearch(Host& host, u8 smi) {
  u32 clamp = 0, comparator = 0;
  TRAIN_TRY(ReadPadField(host, smi, 0, kWideChain, kClampField, &clamp));
  u32 code = (clamp >> 4) & 7;
  TRAIN_TRY(ReadPadField(host, smi, 0, kWideChain, kComparatorField, &comparator));
  // Every code up to the last is tried; a comparator still high at the
  // last code means no code fits.
  while (comparator & kComparator) {
    if (code >= kLastCode) {
      code = kLastCode + 1;
      break;
    }
    ++code;
    TRAIN_TRY(WritePadField(host, smi, 0, kWideChain, kClampField, code << 4, 1));
    MicroSecondDelay(&host, 1);
    TRAIN_TRY(ReadPadField(host, smi, 0, kWideChain, kComparatorField, &comparator));
  }
  if (code <= kLastCode) {
    TRAIN_TRY(WritePadField(host, smi, 0, kWideChain, kClampField, ((code > 0 ? code - 1 : 0) << 4) | 0xE, 1));
  } else {
    TraceMessage(TRACE_TRAIN, "Cannot Find a good clamp value, for now disable the pclamp and nclamp\n");
    TRAIN_TRY(WritePadField(host, smi, 0, kWideChain, kClampField, 1, 1));
  }
  MicroSecondDelay(&host, 1);
  return MRC_SUCCESS;
}

}  // namespace sillet
