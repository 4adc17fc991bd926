// The buffer's pad scan chains as the board's shared field map describes
// them (sillet/mrc/link/PadScanFields.inc: data rows only, loaded by the
// firmware's tables and by this model alike): the length of each chain and
// the first bit and width of each field, per buffer type.
#pragma once

#include "../Types.h"
#include "BufferDesc.h"

namespace sim {

enum class ScanChain : u8 {
  Misc,  // miscellaneous chain, over SMBus (function 7 0xB0-0xBC)
  Wide,  // buffer-wide chain, in band (function 4 0xC0/0xC4, port 0)
  Port,  // DDR port chain, in band (function 4 0xB8/0xBC, one per port)
};
const char* scan_chain_name(ScanChain chain);

struct ScanField {
  u16 first = 0;
  u8 width = 0;
};

// Descriptor set of a buffer type: 0 for MB2, 1 for MB1.
inline int scan_set(BufferType t) { return t == BufferType::MB1 ? 1 : 0; }

int scan_chain_length(ScanChain chain, BufferType type);
int scan_field_count(ScanChain chain);
ScanField scan_field(ScanChain chain, BufferType type, int field);
// The field that starts at `first`, -1 when none does.
int scan_field_starting(ScanChain chain, BufferType type, int first);
// The field whose last bit is `last`, -1 when none.
int scan_field_ending(ScanChain chain, BufferType type, int last);

// The training field map (sillet/mrc/train/TrainingFieldMap.inc, shared
// with the firmware like the scan fields): which DDR port chain field
// holds each lane-field class's clock delay and step results. Steps are
// 1 (read DQ/DQS), 2 (receive enable), 4 (write levelling), 8 (write
// DQ/DQS); -1 for arguments outside the map.
int training_clock_field(int lane_class);
int training_result_field(int lane_class, int strobe, int step);
int training_class_bit_field(int pair);              // pair 0: classes 0/1, 1: 2/3
int training_setup_field(int strobe, int step, bool b);  // the A (b false) or B field

}  // namespace sim
