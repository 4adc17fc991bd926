// The warning log and the status report as the trace channel receives
// them, line by line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/host/TraceHook.h"
#include "mrc/output/Output.h"

namespace sillet {
namespace {

// Collects every piece of traced text into one string, so a whole report is compared at once
// however the printer splits it into calls.
struct Captured {
  std::string text;
};

// The trace hook: context is the Captured given to SetTraceHook, the u32 argument is ignored, and
// each text is appended in call order.
void Keep(void* context, u32, const char* text) { static_cast<Captured*>(context)->text += text; }

// Installs the hook when built and removes it when destroyed, so a capture made inside a loop body
// sees only that iteration's output.
class TraceCapture {
 public:
  TraceCapture() { SetTraceHook(&Keep, &captured_); }
  ~TraceCapture() { SetTraceHook(nullptr, nullptr); }
  const std::string& text() const { return captured_.text; }

 private:
  Captured captured_;
};

// Count is set from the vector, and the entries past it stay zero from the zero-initialized log;
// the vector must not be longer than the Entry array.
WarningLog Log(std::vector<u32> entries) {
  WarningLog log = {};
  log.Count = u32(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) log.Entry[i] = entries[i];
  return log;
}

struct WarningCase {
  const char* name;
  std::vector<u32> entries;
  const char* expected;
};

// From these expectations, an entry's low half is the warning code (0x0A4B0003 gives Code:0x3) and
// its high half the location, with 0xFFFF printing the short form without a location.
TEST(PrintWarningLog, Lines) {
  // Location 0x0A4B: socket 5, branch 0, channel 1, DDR 0, DIMM 1, rank 3.
  const WarningCase cases[] = {
      {"plain warning", {0x0A4B0003},
       "MRC - Warning Code:0x3 on Socket#5 Br#0 Ch#01, Ddr#00, Dimm#01, Rank#03 (if applicable)\n"},
      {"data words after a self-test warning, then a warning again",
       {0x01000008, 1, 2, 3, 4, 5, 0x01000007},
       "MRC - Warning Code:0x8 on Socket#0 Br#1 Ch#00, Ddr#00, Dimm#00, Rank#00 (if applicable)\n"
       "MRC - AMB_MBDATA0 = 00000001\nMRC - AMB_MBDATA1 = 00000002\nMRC - AMB_MBDATA2 = 00000003\n"
       "MRC - AMB_MBDATA3 = 00000004\nMRC - AMB_MBDATA8 = 00000005\n"
       "MRC - Warning Code:0x7 on Socket#0 Br#1 Ch#00, Ddr#00, Dimm#00, Rank#00 (if applicable)\n"},
      {"self-test warning as the last entry", {0x00000008},
       "MRC - Warning Code:0x8 on Socket#0 Br#0 Ch#00, Ddr#00, Dimm#00, Rank#00 (if applicable)\n"},
      {"self-test warning with two data words left", {0x00000008, 0xA, 0xB},
       "MRC - Warning Code:0x8 on Socket#0 Br#0 Ch#00, Ddr#00, Dimm#00, Rank#00 (if applicable)\n"
       "MRC - AMB_MBDATA0 = 0000000A\nMRC - AMB_MBDATA1 = 0000000B\n"},
      {"no location", {0xFFFF0018}, "MRC - Warning Code:0x18 on Socket#255 Br#1\n"},
      // The format engine writes hexadecimal digits in upper case.
      {"channel and rank out of range", {0x00850002},
       "MRC - Warning Code:0x2 on Socket#0 Br#0 Ch#FF, Ddr#00, Dimm#00, Rank#FF (if applicable)\n"},
      {"empty log", {}, ""},
  };
  // A new capture per case keeps one case's lines out of the next one's text.
  for (const WarningCase& c : cases) {
    TraceCapture capture;
    PrintWarningLog(Log(c.entries));
    EXPECT_EQ(capture.text(), c.expected) << c.name;
  }
  // A count beyond the log's 33 entries reads no further than the log.
  TraceCapture capture;
  // Code 1 is not the self-test warning (code 8) that consumes the following words as data, so
  // each of the 33 entries prints exactly one line.
  WarningLog log = Log(std::vector<u32>(33, 0x00000001));
  log.Count = 1000;
  PrintWarningLog(log);
  size_t lines = 0;
  for (char ch : capture.text()) lines += ch == '\n';
  EXPECT_EQ(lines, 33u);
}

TEST(PrintStatusPerBranch, StatusTextsMemoryLinesAndRows) {
  auto list = std::make_unique<MhubDiscoveryList>();
  auto smap = std::make_unique<SystemMemory>();
  __builtin_memset(list.get(), 0, sizeof(*list));
  __builtin_memset(smap.get(), 0, sizeof(*smap));
  list->NumOfHubs = 1;
  list->Hub[0].HubId = 1;
  list->Hub[0].NumOfBr = 2;
  list->Hub[0].Branch[0].BranchId = 0;
  list->Hub[0].Branch[0].Status = 0;
  list->Hub[0].Branch[1].BranchId = 1;
  // The expected text has nothing between "Status - " and the branch's warning lines.
  list->Hub[0].Branch[1].Status = 0x401C;  // a status without a report text
  list->Hub[0].Branch[1].Warnings = Log({0x0A4B0003});
  // Only Node[2] is filled, and the expected "Socket1 Branch0 Total Memory - 16GB" comes from its
  // Usable of 16.
  NodeMemory& node = smap->Node[2];
  node.Usable = 16;
  node.Row[1].Valid = 1;
  node.Row[1].RowNumber = 2;
  // Geometry[1] of 2 << 3 shows up as NumRanks-2, and SizeGb 8 as Size-4GB on the expected DIMM
  // line.
  node.Row[1].Geometry[1] = 2 << 3;
  node.Row[1].SizeGb = 8;
  // Each branch block is opened and closed by a line of 60 dashes.
  const std::string dashes(60, '-');
  TraceCapture capture;
  PrintStatusPerBranch(*list, smap.get());
  EXPECT_EQ(capture.text(),
            "***************STATUS PER MEMORY BRANCH START***************\n" + dashes + "\n" +
                "MRC - Socket1 Branch0 Status - Memory Found and initialized\n"
                "MRC - Socket1 Branch0 Total Memory - 16GB\n"
                "MRC - Socket1 Branch0 Dimm Configuration\n"
                "-SMI Chnl0 and Chnl1,DdrChnl0,Dimm1,NumRanks-2,Size-4GB\n" +
                dashes + "\n" + dashes + "\n" + "MRC - Socket1 Branch1 Status - " +
                "MRC - Warning Code:0x3 on Socket#5 Br#0 Ch#01, Ddr#00, Dimm#01, Rank#03 (if applicable)\n" + dashes +
                "\n" + "****************STATUS PER MEMORY BRANCH END****************\n");
  // Before the map (the early stops) a working branch shows no memory lines.
  TraceCapture early;
  // The second capture replaces the hook while the first is still alive, so only this call's
  // output lands in early.
  PrintStatusPerBranch(*list, nullptr);
  EXPECT_EQ(early.text().find("Total Memory"), std::string::npos);
}

}  // namespace
}  // namespace sillet
