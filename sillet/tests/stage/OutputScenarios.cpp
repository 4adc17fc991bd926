// The end of the memory stage on the two-socket platform: the status
// report, the memory test through the programmed decoders and the output
// structures. A stuck bit (description fault "memory.faults.stuck_bits")
// in a cell that a tested dword reaches stops the boot with MTst; at an
// address no tested dword reaches the boot goes on. Every row that ends
// well is also judged by every registered truth check, the output checks
// (T11, T12) registered here among them.
//
// Row format: struct Row in StageBoot.h.
#include "StageBoot.h"

#include <cstring>

#include "checks/OutputChecks.h"
#include "frame/host/TraceHook.h"

namespace stage_test {
namespace {

// A fault that appears after the self test: on this platform the last
// branch's self test ends at about 0.672 s of virtual time, the memory map
// and the memory test follow until about 0.716 s.
#define FROM_US 680000
#define STR2(x) #x
#define STR(x) STR2(x)
#define STUCK(address, bit, value, from_us) \
  R"({"memory": {"faults": {"stuck_bits": [{"address": ")" address R"(", "bit": )" #bit R"(, "value": )" #value R"(, "from_us": )" STR(from_us) "}]}}}"

struct OutputRow {
  Row row;
  bool status_report;  // the report's frame is in the trace
};

const OutputRow kOutputRows[] = {
    {{"Output_GoodBoot", "p4-two-sockets", "", "8:06 2", "ok", "*"}, true},
    // The first pass writes 0x5AA533CC + 0x200000 = 0x5AC533CC at 0x200000:
    // bit 0 is 0, held at 1 it reads back wrong at once.
    {{"Output_StuckBitInATestedDword", "p4-two-sockets", STUCK("0x200000", 0, 1, FROM_US), "8:06 2", "mem MTst", "*"},
     true},
    // The same fault 256 bytes into the page: no tested dword reaches it.
    {{"Output_StuckBitUntested", "p4-two-sockets", STUCK("0x200100", 0, 1, FROM_US), "8:06 2", "ok", "*"}, true},
    // At 0x300000 the passes write 0x5AD533CC and 0xA58ACC33: bit 7 of the
    // third byte is 1 in both, so held at 1 no pass can see it.
    {{"Output_StuckBitTheDataHides", "p4-two-sockets", STUCK("0x300002", 7, 1, FROM_US), "8:06 2", "ok", "*"}, false},
    // The extended self test with a step table leaves its structure (one
    // empty marker); one without a table (setup value 4) leaves none.
    {{"Output_ExtendedTestRan", "p4-two-sockets", R"({"setup": {"extended_test": 1}})", "8:06 2", "ok", "*"}, false},
    {{"Output_ExtendedTestNoTable", "p4-two-sockets", R"({"setup": {"extended_test": 4}})", "8:06 2", "ok", "*"}, false},
};

void PrintTo(const OutputRow& r, std::ostream* os) { *os << r.row.name; }

// The trace lines the stage rows keep (the common timings and the branch
// starts, which some truth checks read), and the status report's frame.
void KeepLines(void* context, sillet::u32 level, const char* text) {
  static const char* const kKept[] = {"MRC - Common ", "MRC - FbdHostInit[START", "***************STATUS PER",
                                      "****************STATUS PER"};
  bool keep = false;
  for (const char* k : kKept) keep = keep || std::strncmp(text, k, std::strlen(k)) == 0;
  if (!keep) return;
  auto* backend = static_cast<FiberBackend*>(context);
  backend->machine().add_trace_line(backend->current_cpu(), level, text);
}

// BootRow on the fibers, keeping the status report's frame as well.
StageRun BootKeepingTheReport(const Row& row) {
  StageRun run;
  run.row = &row;
  run.machine = std::make_unique<Machine>(LoadRowPlatform(row));
  Machine& m = *run.machine;
  boot::InstallDebugMaskProbe(m);
  FiberBackend b(m);
  sillet::SetTraceHook(&KeepLines, &b, ~sillet::TRACE_REGISTER_ACCESS);
  run.outcome = b.run(boot::HostFirmwareEntry(run.record));
  sillet::SetTraceHook(nullptr, nullptr);
  run.fabric = m.find_device<Fabric>();
  if (!run.record.passes.empty()) run.sbsp_socket = m.socket_of(run.record.passes.back().sbsp_cpu);
  return run;
}

class OutputScenario : public ::testing::TestWithParam<OutputRow> {};

TEST_P(OutputScenario, BootsAsTheRowSays) {
  const OutputRow& r = GetParam();
  const StageRun run = r.status_report ? BootKeepingTheReport(r.row) : BootRow(r.row);
  std::vector<std::string> problems = CheckRow(run);
  // The memory test against the faults, whichever way the boot ended.
  const OutputCheckResult t = check_memory_test(*run.machine, run.record.mode1_returned);
  EXPECT_TRUE(t.not_applicable.empty()) << t.not_applicable;
  for (const std::string& p : t.problems) problems.push_back("memory test: " + p);
  if (r.status_report) {
    bool start = false, end = false;
    for (const TraceLine& line : run.machine->trace_lines()) {
      start = start || line.text == "***************STATUS PER MEMORY BRANCH START***************\n";
      end = end || line.text == "****************STATUS PER MEMORY BRANCH END****************\n";
    }
    if (!start || !end) problems.push_back("no status report in the trace");
  }
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputScenario, ::testing::ValuesIn(kOutputRows),
                         [](const ::testing::TestParamInfo<OutputRow>& info) { return std::string(info.param.row.name); });

// T11 and T12 after every boot that ends well, whatever the table.
std::vector<std::string> OutputCheck(const StageRun& run) {
  std::vector<std::string> problems;
  std::vector<OutputCheckResult> results = check_outputs(*run.machine, run.record.mode1_returned && !run.record.scripted_memory);
  results.push_back(check_memory_test(*run.machine, run.record.mode1_returned));
  for (const OutputCheckResult& r : results)
    for (const std::string& p : r.problems) problems.push_back(r.name + ": " + p);
  return problems;
}

const RegisterCheck reg("outputs", OutputCheck);

}  // namespace
}  // namespace stage_test
