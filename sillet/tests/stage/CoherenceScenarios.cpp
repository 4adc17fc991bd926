// The uncore coherence set-up at the end of the memory stage: rows that
// change what it depends on (enabled cache slices and cores, how fast the
// parked processors take their steps) on the stage's platforms. Every row
// that ends well is judged by every registered truth check, the coherence
// check among them; the stage table's platform rows (one to four sockets,
// IOHs at 0 and 1, the legacy IOH at 1, model 14) are judged by it too,
// and the default server on both back-ends.
//
// Row format: struct Row in StageBoot.h.
#include "StageBoot.h"

namespace stage_test {
namespace {

#define SOCKET_FAULTS(s, faults) R"([{"op": "add", "path": "/sockets/)" #s R"(/faults", "value": )" faults "}]"
#define SOCKET_UNCORE(s, uncore) R"([{"op": "add", "path": "/sockets/)" #s R"(/uncore", "value": )" uncore "}]"
// The 4-socket mesh already lists uncore 0x060 of every socket.
#define MESH_UNCORE(s, offset, value) \
  R"([{"op": "add", "path": "/sockets/)" #s R"(/uncore/)" offset R"(", "value": ")" value R"("}])"

const Row kCoherenceRows[] = {
    // ------------------------------------------- processor steps (-3, -4)
    // Socket 0 (the parked one; socket 1 wins the election) takes its -3
    // command 6 ms late: the boot processor's single 5 ms wait expires.
    {"CoherenceStep3Late", "fabric-2s-crossed", SOCKET_FAULTS(0, R"({"step3_latency_us": 6000})"), "8:06 2",
     "QpiLib 1505", "*",
     "the boot ends well: while both processors poll, the model's fast-forward moves them to the step's end "
     "(6 ms) at once, past the boot processor's 5 ms deadline, and the parked socket answers first"},
    {"CoherenceStep3InTime", "fabric-2s-crossed", SOCKET_FAULTS(0, R"({"step3_latency_us": 4000})"), "8:06 2", "ok",
     "*"},
    // Socket 2 takes its -4 command late, the others in time.
    {"CoherenceStep4Late", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/sockets/2/faults", "value": {"step4_latency_us": 5500}}])", "8:06 2",
     "mode1 QpiLib 2070", "*"},
    // Three parked sockets commanded before one wait, each slow but in time.
    {"CoherenceStepsSlowEverywhere", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/sockets/1/faults", "value": {"step3_latency_us": 4500, "step4_latency_us": 4500}},
         {"op": "add", "path": "/sockets/2/faults", "value": {"step3_latency_us": 4000, "step4_latency_us": 3000}},
         {"op": "add", "path": "/sockets/3/faults", "value": {"step3_latency_us": 100, "step4_latency_us": 4900}}])",
     "8:06 2", "ok", "*"},

    // ------------------------------------------ cache slices and cores
    // Slices 0 and 9 disabled on socket 1: eight slices, four per half.
    {"CoherenceEightSlices", "fabric-4s-mesh", MESH_UNCORE(1, "0x484", "0x1"), "8:06 2", "ok", "*"},
    // Slices 0, 1, 8, 9 disabled on socket 0: three per half, 32 entries
    // split 11, 11, 10 (code 7 targets of other sockets: 16 -> 6, 5, 5).
    {"CoherenceSixSlices", "fabric-2s-crossed", SOCKET_UNCORE(0, R"({"0x484": "0x3"})"), "8:06 2", "ok", "*"},
    // Model 14 with its 8 slices, 6 of them enabled: the slice option is
    // set (18 = 3 x 6).
    {"CoherenceModel14SixSlices", "fabric-2s-crossed",
     R"([{"op": "replace", "path": "/processor/cpuid/0x1", "value": ["0x206E6", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]},
         {"op": "add", "path": "/sockets/1/uncore", "value": {"0x484": "0x8"}}])",
     "8:06 2", "ok", "*"},
    {"CoherenceAllSlicesDisabled", "fabric-2s-crossed", SOCKET_UNCORE(0, R"({"0x484": "0x1F"})"), "8:06 2",
     "mode1 QpiLib 1362", "*"},
    // Two slices left (4 and 5): not 4, 6, 8 or 10.
    {"CoherenceTwoSlicesLeft", "fabric-2s-crossed", SOCKET_UNCORE(1, R"({"0x484": "0xF"})"), "8:06 2",
     "mode1 QpiLib 1371", "*"},
    // Enabled cores: the low half says all, the high half none.
    {"CoherenceNoCores", "fabric-2s-crossed", SOCKET_UNCORE(0, R"({"0x880": "0x3FF"})"), "8:06 2",
     "mode1 QpiLib 1782", "*"},

    // ------------------------------------------------------- IOH remap
    {"CoherenceRemapSingleIohAtPosition2", "fabric-4s-4ioh", R"({"fabric": {"iohs": [2], "legacy_ioh": 2}})", "8:06 2",
     "ok", "*",
     "an IOH at position 2 or 3 has no link parameter record: the QuickPath stage stops (QpiLinks 1418) before "
     "memory exists; the remap table and vectors are covered by sillet_coherence_tests"},
};

class CoherenceScenario : public ::testing::TestWithParam<Row> {};

TEST_P(CoherenceScenario, BootsAsTheRowSays) {
  ExpectRowBootsAsItSays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, CoherenceScenario, ::testing::ValuesIn(kCoherenceRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stage_test
