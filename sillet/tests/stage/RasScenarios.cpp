// Sparing and mirroring end to end: the RAS modes setup asks for, on
// populations that can carry them and on ones that cannot. Every row that
// ends well is judged by every registered truth check: the memory map
// checks take the spare and the mirror slaves out of the usable memory and
// check that spares are out of reach and every mirrored cell has its copy
// (MapTruth.cpp); the RAS capability record (RasTruth.cpp); and, for rows
// that mirror, the mirror data check registered here.
//
// Row format: struct Row in StageBoot.h.
#include "StageBoot.h"

#include "checks/MapChecks.h"

namespace stage_test {
namespace {

#define MODEL14 R"("processor": {"cpuid": {"0x1": ["0x206E6", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}})"
// The previous boot recorded the memory as mirror capable.
#define MIRROR_SECOND_BOOT R"("setup": {"ras": "mirroring", "mirror_capable_last_boot": true})"

// Not yet run against the model in this build tree: each row is skipped
// with this text until a first run confirms its passes and outcome.
#define NOT_YET_RUN "not yet run: enable once a first boot confirms the passes and the outcome"

const Row kRasRows[] = {
    // ------------------------------------------------------ rank sparing
    // Two rows per node, the default request (row 3 rank 3): rank 1 of row
    // 1 on every node. P4 is hemisphere, so the pairs are interleaved.
    {"Ras_RankSparingHemisphere", "p4-two-sockets", R"({"setup": {"ras": "sparing"}})", "8:06 2", "ok", "*", NOT_YET_RUN,
     "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    // One branch per socket: no hemisphere, the nodes are mapped one by one.
    {"Ras_RankSparingOneBranch", "p4b-branch0-only", R"({"setup": {"ras": "sparing"}})", "8:06 2", "ok", "*", NOT_YET_RUN,
     "S0B0=0 S1B0=0"},
    // Quad-rank rows: the rank beside the spare is given up too.
    {"Ras_RankSparingQuadRank", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.row0": "16g-4rx4-1066-rdimm", "socket0.row1": "16g-4rx4-1066-rdimm", "socket1.row0": "16g-4rx4-1066-rdimm", "socket1.row1": "16g-4rx4-1066-rdimm"}}, "setup": {"ras": "sparing"}})",
     "8:06 2", "ok", "*", NOT_YET_RUN},

    // ------------------------------------------------------ mirroring
    // The first boot only records that the memory could mirror (CMOS 0x49
    // bit 4); the map is built without a mirror.
    {"Ras_MirroringFirstBoot", "p4-two-sockets", R"({"setup": {"ras": "mirroring"}})", "8:06 2", "ok", "*", NOT_YET_RUN},
    // The boot after it: branch 0 of each socket mirrored on branch 1.
    {"Ras_MirroringIntraSocket", "p4-two-sockets", "{" MIRROR_SECOND_BOOT "}", "8:06 2", "ok", "*", NOT_YET_RUN,
     "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    // Branch 1 empty everywhere: socket 0's branch mirrored on socket 1's.
    {"Ras_MirroringInterSocket", "p4b-branch0-only", "{" MIRROR_SECOND_BOOT "}", "8:06 2", "ok", "*", NOT_YET_RUN,
     "S0B0=0 S1B0=0"},
    // A master DIMM whose cells die once the map is programmed: every read
    // of it comes from the slave, the boot and its memory test go on.
    {"Ras_MirroringMasterDimmDead", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm", "faults": {"dead_after_map": true}}}}, )"
     MIRROR_SECOND_BOOT "}",
     "8:06 2", "ok", "*", NOT_YET_RUN},

    // ------------------------------------------------------ DDDC
    {"Ras_DddcWestmere", "p4-two-sockets", R"({"setup": {"ras": "dddc"}})", "8:06 2", "ok", "*", NOT_YET_RUN},
    {"Ras_DddcNehalem", "p4-two-sockets", "{" MODEL14 R"(, "setup": {"ras": "dddc"}})", "8:06 2", "ok", "*", NOT_YET_RUN},
    // x8 DIMMs on every node withdraw it (a request the population cannot meet).
    {"Ras_DddcX8Dimms", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.row2": "2g-1rx8-1333-rdimm", "socket0.row3": "2g-1rx8-1333-rdimm", "socket1.row2": "2g-1rx8-1333-rdimm", "socket1.row3": "2g-1rx8-1333-rdimm"}}, "setup": {"ras": "dddc"}})",
     "8:06 2", "ok", "*", NOT_YET_RUN},
    // Mirroring asked of one socket's memory: withdrawn, mapped plain.
    {"Ras_MirroringOneSocket", "p2-two-geometries", "{" MIRROR_SECOND_BOOT "}", "8:06 2", "ok", "*", NOT_YET_RUN},
};

class RasScenario : public ::testing::TestWithParam<Row> {};

TEST_P(RasScenario, BootsAsTheRowSays) {
  const Row& row = GetParam();
  if (row.disabled) GTEST_SKIP() << row.disabled;
  const StageRun run = BootRow(row, Backend::Fiber);
  const std::vector<std::string> problems = CheckRow(run);
  std::string all;
  for (const std::string& p : problems) all += "  " + p + "\n";
  EXPECT_TRUE(problems.empty()) << row.name << ":\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Rows, RasScenario, ::testing::ValuesIn(kRasRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The mirror data check after every boot that programmed a mirror pair.
std::vector<std::string> MirrorDataCheck(const StageRun& run) {
  DramDecoder* decoder = run.machine->find_device<DramDecoder>();
  if (!decoder || !run.record.mode1_returned) return {};
  DiscoveryOptions options;
  if (run.sbsp_socket >= 0)
    options.cpu_type = CpuModelOf(run.machine->platform(), run.sbsp_socket) == 14 ? 1 : 2;
  const MapScene scene = map_scene(*run.machine, true, options);
  if (!map_not_applicable(scene).empty()) return {};
  MapCheckOptions o;
  const MapCheckResult r = check_mirror_data(*decoder, scene, o);
  return map_problems({r});
}

const RegisterCheck reg("mirror data", MirrorDataCheck);

}  // namespace
}  // namespace stage_test
