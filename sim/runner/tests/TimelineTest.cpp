// The checkpoint timeline: stages per pass and processor, repeated writes
// collapsed, each stage's end. Cases are port logs as the machine records
// them; each stage is written as
//   "pass/cpu start-end CODExN port:VALUExN ..." (times in ns, "-" untagged).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Timeline.h"

namespace sim {
namespace {

// Progress codes for port 0xE8, four characters packed with the first character in the top byte,
// as the last test checks for kMSPD.
constexpr u32 kMSPD = 0x4D535044, kMMDt = 0x4D4D4474, kQS30 = 0x51533330, kQS32 = 0x51533332;

// PortEvent fields are processor, time, port, size and value: 4-byte codes on 0xE8, single POST
// bytes on 0x80 and status bytes on 0xCA2.
PortEvent tag(int cpu, Nanos t, u32 v) { return {cpu, t, 0xE8, 4, v}; }
PortEvent post(int cpu, Nanos t, u32 v) { return {cpu, t, 0x80, 1, v}; }
PortEvent status(int cpu, Nanos t, u32 v) { return {cpu, t, 0xCA2, 1, v}; }

// Renders a stage in the form the file's header describes. The tag is printed character by
// character from the top byte down. An untagged stage prints "-". A run's first..last span is
// printed only when it repeats.
std::string text(const TimelineStage& s) {
  std::string out = std::to_string(s.pass) + "/" + std::to_string(s.cpu) + " " + std::to_string(s.start) + "-" +
                    std::to_string(s.end) + " ";
  if (s.tagged) {
    // The char conversion keeps the low byte of each shift, so i = 3 gives the first character.
    for (int i = 3; i >= 0; --i) out += char(s.tag.value >> (8 * i));
    out += "x" + std::to_string(s.tag.count);
    if (s.turns) {
      out += "/";
      for (int i = 3; i >= 0; --i) out += char(s.second.value >> (8 * i));
      out += "x" + std::to_string(s.second.count) + " turns " + std::to_string(s.turns);
    }
  } else {
    out += "-";
  }
  for (const TimelineRun& r : s.codes) {
    char b[48];
    // Port and value are printed in hex without leading zeros, so POST byte 0x02 becomes "80:2x1".
    // 48 bytes fit the widest port, value and count.
    std::snprintf(b, sizeof b, " %X:%Xx%u", r.port, r.value, r.count);
    out += b;
    if (r.count > 1) out += "(" + std::to_string(r.first) + ".." + std::to_string(r.last) + ")";
  }
  return out;
}

// `ends` may be empty. `stages` lists the expected text in the order build_timeline returns it:
// pass, then processor, then time.
struct Case {
  const char* name;
  std::vector<PortEvent> events;
  std::vector<ResetRecord> resets;
  std::vector<CpuEnd> ends;
  std::vector<std::string> stages;
};

// In the first case, the POST bytes at 100 and 200 come just before the MSPD codes at 110 and 210,
// so both join that stage as A3x2(100..200). The stage runs 110-310, up to the next different
// code. The last stage ends at the processor's end, 500.
TEST(Timeline, StagesCollapseRepeatsAndEndWhereTheProcessorMovesOn) {
  const std::vector<Case> cases = {
      {"one code written by both branches in a row: one stage with a count; a POST byte written just before "
       "a code goes with it",
       {post(0, 100, 0xA3), tag(0, 110, kMSPD), post(0, 200, 0xA3), tag(0, 210, kMSPD), post(0, 300, 0xA5),
        tag(0, 310, kMMDt)},
       {},
       {{0, 500}},
       {"1/0 110-310 MSPDx2 80:A3x2(100..200)", "1/0 310-500 MMDtx1 80:A5x1"}},
      {"a POST byte written just after a code goes with that code",
       {tag(0, 10, kQS30), post(0, 11, 0xA3), tag(0, 20, kQS32), post(0, 21, 0xA3), tag(0, 40, kMSPD)},
       {},
       {{0, 50}},
       {"1/0 10-20 QS30x1 80:A3x1", "1/0 20-40 QS32x1 80:A3x1", "1/0 40-50 MSPDx1"}},
      {"writes long before the first code stand alone",
       {post(1, 5, 0x02), post(1, 3000, 0xA3), tag(1, 3010, kMSPD)},
       {},
       {{1, 4000}},
       {"1/1 5-3010 - 80:2x1", "1/1 3010-4000 MSPDx1 80:A3x1"}},
      {"repeats collapse only when adjacent; a stage keeps its order",
       {tag(0, 10, kQS30), post(0, 11, 0xA3), post(0, 12, 0xA3), post(0, 13, 0xA4), post(0, 14, 0xA3)},
       {},
       {{0, 20}},
       {"1/0 10-20 QS30x1 80:A3x2(11..12) 80:A4x1 80:A3x1"}},
      {"a status signal of 101 writes is one entry with its span",
       [] {
         std::vector<PortEvent> v{tag(1, 0, kMSPD)};
         // 101 writes 500 ns apart starting at 1000: the last is at 1000 + 100 * 500 = 51000, the
         // span expected below.
         for (int i = 0; i < 101; ++i) v.push_back(status(1, 1000 + Nanos(i) * 500, 0x8E));
         return v;
       }(),
       {},
       {{1, 60000}},
       {"1/1 0-60000 MSPDx1 CA2:8Ex101(1000..51000)"}},
      {"a signal between two codes stays whole with the code it follows",
       [] {
         std::vector<PortEvent> v{tag(0, 0, kMSPD)};
         for (int i = 0; i < 101; ++i) v.push_back(status(0, 10 + Nanos(i) * 500, 0x80));
         // The next code lands at 10 + 101 * 500 = 50510, just after the last status write at
         // 50010, so the signal stays whole with MSPD.
         v.push_back(tag(0, 10 + 101 * 500, kMMDt));
         return v;
       }(),
       {},
       {{0, 90000}},
       {"1/0 0-50510 MSPDx1 CA2:80x101(10..50010)", "1/0 50510-90000 MMDtx1"}},
      {"processors running at once keep their own stages",
       {tag(0, 10, kMSPD), tag(1, 12, kMSPD), tag(1, 20, kMMDt), post(0, 25, 0xA5), tag(0, 30, kMMDt)},
       {},
       {{0, 40}, {1, 35}},
       {"1/0 10-30 MSPDx1", "1/0 30-40 MMDtx1 80:A5x1", "1/1 12-20 MSPDx1", "1/1 20-35 MMDtx1"}},
      {"a reset ends the pass's last stage; the same code after it starts a new stage",
       {tag(0, 10, kQS30), tag(0, 50, kQS30)},
       {{0, 40, ResetKind::Warm, 1, 0x06}},
       {{0, 90}},
       {"1/0 10-40 QS30x1", "2/0 50-90 QS30x1"}},
      {"a stage is never shorter than its own writes (no end known)",
       {tag(2, 10, kQS30), post(2, 70, 0x91)},
       {},
       {},
       {"1/2 10-70 QS30x1 80:91x1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // Each case's expected stages are compared as a whole list, so missing or extra stages also
    // fail.
    for (const TimelineStage& s : build_timeline(c.events, c.resets, c.ends)) got.push_back(text(s));
    EXPECT_EQ(got, c.stages) << c.name;
  }
}

// In the first case, QS71 at 0, 20 and 40 alternates with QS72 at 10, 30 and 50, giving three
// turns. MSPD at 90 ends the folded stage 0-90. The A7 writes at 1, 11, 21, 31 and 41 collapse to
// A7x5(1..41), and A8 at 51 is kept apart. In the second case, processor 1 has only one turn and
// stays unfolded.
TEST(Timeline, TwoCodesTakingTurnsFoldIntoOneStage) {
  constexpr u32 kQS71 = 0x51533731, kQS72 = 0x51533732;
  const std::vector<Case> cases = {
      {"three turns, then another code: one folded stage with the turns' writes",
       {tag(0, 0, kQS71), post(0, 1, 0xA7), tag(0, 10, kQS72), post(0, 11, 0xA7), tag(0, 20, kQS71), post(0, 21, 0xA7),
        tag(0, 30, kQS72), post(0, 31, 0xA7), tag(0, 40, kQS71), post(0, 41, 0xA7), tag(0, 50, kQS72),
        post(0, 51, 0xA8), tag(0, 90, kMSPD)},
       {},
       {{0, 100}},
       {"1/0 0-90 QS71x3/QS72x3 turns 3 80:A7x5(1..41) 80:A8x1", "1/0 90-100 MSPDx1"}},
      {"a single turn stays as it is; a trailing first code stays apart",
       {tag(0, 0, kQS71), tag(0, 10, kQS72), tag(0, 20, kQS71), tag(0, 30, kQS72), tag(0, 40, kQS71),
        tag(1, 0, kQS71), tag(1, 10, kQS72), tag(1, 20, kMSPD)},
       {},
       {{0, 50}, {1, 30}},
       {"1/0 0-40 QS71x2/QS72x2 turns 2", "1/0 40-50 QS71x1", "1/1 0-10 QS71x1", "1/1 10-20 QS72x1",
        "1/1 20-30 MSPDx1"}},
      {"no turns across processors",
       {tag(0, 0, kQS71), tag(0, 10, kQS72), tag(1, 20, kQS71), tag(1, 30, kQS72)},
       {},
       {{0, 15}, {1, 40}},
       {"1/0 0-10 QS71x1", "1/0 10-15 QS72x1", "1/1 20-30 QS71x1", "1/1 30-40 QS72x1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // Folding is applied to build_timeline's output, so the stage ends here come from the same
    // rules as the first test.
    for (const TimelineStage& s : fold_alternations(build_timeline(c.events, c.resets, c.ends))) got.push_back(text(s));
    EXPECT_EQ(got, c.stages) << c.name;
  }
}

// Bytes outside the printable range, such as 0x00, 0x0A and 0x7F, are shown as '.', while the hex
// keeps all eight digits.
TEST(Timeline, ProgressCodeTextShowsTheCharactersMostSignificantFirst) {
  EXPECT_EQ(progress_code_text(kMSPD), "0x4D535044 \"MSPD\"");
  EXPECT_EQ(progress_code_text(0x784E6F4D), "0x784E6F4D \"xNoM\"");
  EXPECT_EQ(progress_code_text(0x00410A7F), "0x00410A7F \".A..\"");
}

}  // namespace
}  // namespace sim
