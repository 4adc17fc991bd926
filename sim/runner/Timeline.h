// The checkpoint ports as a person reads them. The full list (section
// `checkpoints`) has one line per port write; the timeline (section
// `timeline`) groups the writes of each processor into stages: a stage
// starts with a four-character progress code on port 0xE8 and lasts until
// the processor's next different code, the reset that ends the pass, or
// the processor's end. Repeated writes of the same value collapse into one
// entry with a count and the time of the first and the last write.
#pragma once

#include <string>
#include <vector>

#include "model/Machine.h"

namespace sim {

struct TimelineRun {  // one value written `count` times in a row
  u16 port = 0;
  u8 size = 1;
  u32 value = 0;
  u32 count = 0;
  Nanos first = 0, last = 0;
};

struct TimelineStage {
  int pass = 1, cpu = 0;
  bool tagged = false;  // false: the writes before the processor's first progress code
  TimelineRun tag;      // the port 0xE8 code, its repeats and their span
  Nanos start = 0, end = 0;
  std::vector<TimelineRun> codes;  // the other ports' writes in the stage, in order
  // Folded alternation (fold_alternations): the stage stands for `turns`
  // turns of `tag` then `second`; 0 for a plain stage.
  u32 turns = 0;
  TimelineRun second;
};

// The processor's last moment in the run (its end, halt or poll).
struct CpuEnd {
  int cpu;
  Nanos time;
};

// Stages ordered by pass, processor and time. A write belongs to the pass
// that the first reset after it (or at its time) ends.
std::vector<TimelineStage> build_timeline(const std::vector<PortEvent>& events, const std::vector<ResetRecord>& resets,
                                          const std::vector<CpuEnd>& ends);
std::vector<TimelineStage> build_timeline(const Machine& m);

// Two codes that take turns (A B A B ..., at least twice each, one
// processor, one pass) become one stage with `turns`; its writes are the
// turns' writes in order, repeats collapsed. The text timeline shows stages
// folded; the JSON keeps every stage.
std::vector<TimelineStage> fold_alternations(const std::vector<TimelineStage>& stages);

std::string format_timeline(const Machine& m);
std::string format_checkpoints(const Machine& m);

// "0x4D535044 \"MSPD\"": a port 0xE8 code and its characters.
std::string progress_code_text(u32 value);

}  // namespace sim
