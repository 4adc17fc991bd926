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

const Row kRasRows[] = {
    // ------------------------------------------------------ rank sparing
    // Two rows per node, the default request (row 3 rank 3): rank 1 of row
    // 1 on every node. P4 is hemisphere, so the pairs are interleaved.
    {"Ras_RankSparingHemisphere", "p4-two-sockets", R"({"setup": {"ras": "sparing"}})", "8:06 2", "ok", "*", nullptr,
     "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    // One branch per socket: no hemisphere, the nodes are mapped one by one;
    // row 3 is there, so rank 1 of row 3 is the spare.
    {"Ras_RankSparingOneBranch", "p4b-branch0-only", R"({"setup": {"ras": "sparing"}})", "8:06 2", "ok", "*", nullptr,
     "S0B0=0 S1B0=0"},
    // Quad-rank rows: rank 3 of row 1 is the spare, and the rank beside it
    // is given up too.
    {"Ras_RankSparingQuadRank", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.row0": "16g-4rx4-1066-rdimm", "socket0.row1": "16g-4rx4-1066-rdimm", "socket1.row0": "16g-4rx4-1066-rdimm", "socket1.row1": "16g-4rx4-1066-rdimm"}}, "setup": {"ras": "sparing"}})",
     "8:06 2", "ok", "*"},

    // ------------------------------------------------------ mirroring
    // The first boot only records that the memory could mirror (CMOS 0x49
    // bit 4); the map is built without a mirror.
    {"Ras_MirroringFirstBoot", "p4-two-sockets", R"({"setup": {"ras": "mirroring"}})", "8:06 2", "ok", "*"},
    // The boot after it: branch 0 of each socket mirrored on branch 1. The
    // mirror request changes the workaround word: one reset, then the boot.
    {"Ras_MirroringIntraSocket", "p4-two-sockets", "{" MIRROR_SECOND_BOOT "}", "8:06 2:06 2", "ok", "*", nullptr,
     "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    // Branch 1 empty everywhere: socket 0's branch mirrored on socket 1's.
    {"Ras_MirroringInterSocket", "p4b-branch0-only", "{" MIRROR_SECOND_BOOT "}", "8:06 2:06 2", "ok", "*", nullptr,
     "S0B0=0 S1B0=0"},
    // A master DIMM whose cells die once the map is programmed: every read
    // of it comes from the slave, the boot and its memory test go on.
    {"Ras_MirroringMasterDimmDead", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.branch0.row0": {"dimm": "4g-2rx4-1333-rdimm", "faults": {"dead_after_map": true}}}}, )"
     MIRROR_SECOND_BOOT "}",
     "8:06 2:06 2", "ok", "*"},

    // ------------------------------------------------------ DDDC
    {"Ras_DddcWestmere", "p4-two-sockets", R"({"setup": {"ras": "dddc"}})", "8:06 2", "ok", "*"},
    {"Ras_DddcNehalem", "p4-two-sockets", "{" MODEL14 R"(, "setup": {"ras": "dddc"}})", "8:06 2", "ok", "*"},
    // x8 DIMMs on every node withdraw it (a request the population cannot meet).
    {"Ras_DddcX8Dimms", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.row2": "2g-1rx8-1333-rdimm", "socket0.row3": "2g-1rx8-1333-rdimm", "socket1.row2": "2g-1rx8-1333-rdimm", "socket1.row3": "2g-1rx8-1333-rdimm"}}, "setup": {"ras": "dddc"}})",
     "8:06 2", "ok", "*"},
    // Mirroring asked of one socket's memory: withdrawn, mapped plain. The
    // request sets the workaround word (a reset), the withdrawal clears it
    // again (a second reset); the capability record then asks for nothing.
    {"Ras_MirroringOneSocket", "p2-two-geometries", "{" MIRROR_SECOND_BOOT "}", "8:06 2:06 2:06 2", "ok", "*"},
};

class RasScenario : public ::testing::TestWithParam<Row> {};

TEST_P(RasScenario, BootsAsTheRowSays) {
  ExpectRowBootsAsItSays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, RasScenario, ::testing::ValuesIn(kRasRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// What each row leaves in the controllers, from the description and the
// request: each branch whose spare is switched on, with the DIMM row and
// the rank spared (all by rank), and the mirror pairs as master>slave. The
// default request is row 3 rank 3: without a row 3 the last row is taken
// and, with two ranks, its highest rank (row 1 rank 1 on two-row nodes);
// a quad-rank row keeps rank 3. Every row here must end with a map the map checks
// can judge, so that (e), (f) and the mirror data check really run.
struct RasExpect {
  const char* name;
  const char* spares;   // "S0B0=1.1": node = spared row.rank
  const char* mirrors;  // "S0B0>S0B1": master and slave of each pair
};

const RasExpect kRasExpect[] = {
    {"Ras_RankSparingHemisphere", "S0B0=1.1 S0B1=1.1 S1B0=1.1 S1B1=1.1", ""},
    {"Ras_RankSparingOneBranch", "S0B0=3.1 S1B0=3.1", ""},
    {"Ras_RankSparingQuadRank", "S0B0=1.3 S0B1=1.3 S1B0=1.3 S1B1=1.3", ""},
    {"Ras_MirroringFirstBoot", "", ""},
    {"Ras_MirroringIntraSocket", "", "S0B0>S0B1 S1B0>S1B1"},
    {"Ras_MirroringInterSocket", "", "S0B0>S1B0"},
    {"Ras_MirroringMasterDimmDead", "", "S0B0>S0B1 S1B0>S1B1"},
    {"Ras_DddcWestmere", "", ""},
    {"Ras_DddcNehalem", "", ""},
    {"Ras_DddcX8Dimms", "", ""},
    {"Ras_MirroringOneSocket", "", ""},
};

std::string NodeName(int node) { return "S" + std::to_string(node >> 1) + "B" + std::to_string(node & 1); }

std::vector<std::string> RasRegistersCheck(const StageRun& run) {
  const RasExpect* expect = nullptr;
  for (const RasExpect& e : kRasExpect)
    if (std::string(e.name) == run.row->name) expect = &e;
  if (!expect || !run.record.mode1_returned) return {};
  DiscoveryOptions options;
  if (run.sbsp_socket >= 0)
    options.cpu_type = CpuModelOf(run.machine->platform(), run.sbsp_socket) == 14 ? 1 : 2;
  const MapScene scene = map_scene(*run.machine, true, options);
  if (const std::string why = map_not_applicable(scene); !why.empty())
    return {"the memory map checks do not apply: " + why};
  std::string spares, mirrors;
  std::vector<std::string> problems;
  for (int node = 0; node < 8; ++node) {
    const BranchRegisters& br = scene.regs.branch[node];
    if (br.spare_on()) {
      spares += (spares.empty() ? "" : " ") + NodeName(node) + "=" + std::to_string(br.spare_row()) +
                (br.spare_by_rank() ? "." + std::to_string(br.spare_rank()) : " (whole row)");
    }
    if (br.mirror_master())
      mirrors += (mirrors.empty() ? "" : " ") + NodeName(node) + ">" + NodeName(br.mirror_slave_node());
  }
  if (spares != expect->spares) problems.push_back("spares on \"" + spares + "\", expected \"" + expect->spares + "\"");
  if (mirrors != expect->mirrors)
    problems.push_back("mirror pairs \"" + mirrors + "\", expected \"" + expect->mirrors + "\"");
  return problems;
}

const RegisterCheck ras_reg("RAS registers", RasRegistersCheck);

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
