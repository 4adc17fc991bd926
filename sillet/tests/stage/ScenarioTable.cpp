// THE scenario and fault table of the boot: every row boots one
// platform description through the host-firmware stand-in and compares
// the passes, the outcome and the warnings; rows that end well are then
// judged by every registered truth check (StageBoot.h).
//
// Row format (struct Row in StageBoot.h), one line per row:
//   {name, platform, patch, passes, outcome, warnings[, disabled[, branches]]}
//   name      test name
//   platform  file in sim/platforms without ".json"
//   patch     "" or JSON: an object is a merge patch, an array a JSON Patch
//             ({"op": "add", "path": "/sockets/1/faults", "value": {...}})
//   passes    boot path of every pass that reached mode 0, ":xx" the value
//             written to port 0xCF9 that ended it: "8:06 4:06 2"
//   outcome   "ok", the fatal stop "<source> <line> [<progress code>]", or
//             the memory stage's stop "mem <tag>"
//   warnings  warning codes in the kept block, in log order ("3 3 4"), ""
//             none, "*" unchecked
//   disabled  why the row cannot run yet (skipped with that text)
//   branches  memory branch statuses "S0B0=0 S1B0=4019!" ("!": failure bit)
//
// Append rows at the end of the section of your area; keep one row per
// line where it fits.
#include "StageBoot.h"

namespace stage_test {
namespace {

// Patches used by several rows.
#define MODEL14_SOCKET(s) \
  R"([{"op": "add", "path": "/sockets/)" #s R"(/cpuid", "value": {"0x1": ["0x206E6", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}}])"

#define MODEL14_ALL R"({"processor": {"cpuid": {"0x1": ["0x206E6", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}}})"
// Socket 0 branch 0 filled with one DIMM type, row 0 of the other branches
// with DIMM A (as the fabric platforms hold it), and further slot keys.
#define S0B0_ALL(type, more)                                                                            \
  R"({"memory": {"slots": {"row0": null, "socket0.branch1.row0": "4g-2rx4-1333-rdimm",)"            \
  R"( "socket1.row0": "4g-2rx4-1333-rdimm", "socket0.branch0": ")" type R"(")" more "}}}"
#define S0B0_FULL(more) S0B0_ALL("4g-2rx4-1333-rdimm", more)
#define DIMM_A "4g-2rx4-1333-rdimm"

#define STEPPING0_SOCKET(s) \
  R"([{"op": "add", "path": "/sockets/)" #s R"(/cpuid", "value": {"0x1": ["0x206F0", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}}])"

const Row kRows[] = {
    // ------------------------------------------------------ platforms
    // Warnings "*": the link check step fills them.
    {"P1_OneCpuOneIoh", "fabric-1s-1ioh", "", "8:06 2", "ok", "*"},
    {"P2_TwoCpusCrossed", "fabric-2s-crossed", "", "8:06 2", "ok", "*"},
    // Model 14: every losing socket flags its signature in its pipe start
    // register; the SBSP's own flag is taken from its signature.
    {"P2n_TwoCpusModel14", "fabric-2s-crossed", MODEL14_ALL, "8:06 2", "ok", "*"},
    {"P3_TwoCpusDualLink", "fabric-2s-dual", "", "8:06 2", "ok", "*"},
    {"P4_FourCpuMeshNodeMode3", "fabric-4s-mesh", "", "8:06 2", "ok", "*"},
    {"P5_FourCpuRing", "fabric-4s-ring", "", "8:06 2", "ok", "*"},
    {"P5d_RingWithDiagonal", "fabric-4s-ring-diagonal", "", "8:06 2", "ok", "*"},
    {"P6_Sockets013LegacyIoh1", "fabric-3s-lioh1", "", "8:06 2", "ok", "*"},
    // The link parameter table holds IOHs 0 and 1 only: IOH 2's valid link stops the stage.
    {"P7_FourIohs", "fabric-4s-4ioh", "", "8", "QpiLinks 1418 QE53", "*"},
    {"Default_FourSocketServer", "default", "", "8:06 2", "ok", "*"},

    // ----------------------------------------------------- flow faults
    // Stepping 0 among stepping 2: the start-up flag in the pipe start
    // register (set unless the signature is 0x206F0) differs from the SBSP's.
    {"MixedSteppingsFirstPass", "fabric-2s-crossed", STEPPING0_SOCKET(0), "8", "QpiMain 1703", "*"},
    {"MixedSteppingsFirstPassSbsp", "fabric-2s-crossed", STEPPING0_SOCKET(1), "8", "QpiMain 1703", "*"},
    // Models 14 and 15 both flag themselves; the full pass compares the
    // signatures the start-up path left.
    {"MixedModelsFullPass", "fabric-2s-crossed", MODEL14_SOCKET(1), "8:06 2", "QpiMain 346", "*"},
    // Socket 2 has no link to the legacy IOH: it starts only when released
    // (after the flags were compared) and is caught by the signatures.
    {"MixedModelsReleasedSocket", "fabric-4s-mesh", MODEL14_SOCKET(2), "8:06 2", "QpiMain 346", "*"},
    {"IohRevision13", "fabric-1s-1ioh", R"({"ioh_revision": "0x13"})", "8", "QpiMain 576", "*"},
    {"NodeMode1", "fabric-1s-1ioh", R"([{"op": "add", "path": "/sockets/0/uncore", "value": {"0x60": "0x100"}}])", "8",
     "QpiMain 506 QE00", "*"},
    {"SbspId5", "fabric-1s-1ioh", R"([{"op": "add", "path": "/sockets/0/uncore", "value": {"0x60": "0x5"}}])", "8",
     "QpiMain 500", "*"},
    {"CpuModel13", "fabric-1s-1ioh", R"({"processor": {"cpuid": {"0x1": ["0x206D7", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}}})",
     "8", "QpiMain 568", "*"},
    // Model 14 before stepping 5: its stepping code is 15, the signature decides.
    {"CpuModel14Stepping4", "fabric-1s-1ioh", R"({"processor": {"cpuid": {"0x1": ["0x206E4", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}}})",
     "8", "QpiMain 568", "*"},
    // Node mode 0: the SBSP waits for the socket while exploring.
    {"SocketNeverReadyFirstPass", "fabric-2s-crossed",
     R"([{"op": "add", "path": "/sockets/0/faults", "value": {"dead_from_pass": 1}}])", "8", "QpiMain 870 QE02", "*"},
    // Node mode 3: socket 2 is released by the hand-shake and never reports.
    {"ReleasedSocketNeverReady", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/sockets/2/faults", "value": {"dead_from_pass": 1}}])", "8", "QpiMain 1674 QE02", "*"},
    // A reset request the board ignores: the stage goes on past its reset
    // write and stops.
    {"ResetIgnored", "fabric-1s-1ioh", R"({"faults": {"reset_ignored": true}})", "8", "QpiMain 3841", "*"},

    // ---------------------- full pass: coherence options, error status
    // Errors latched before the full pass on socket 1 and IOH 1 land in the
    // snapshot; cleared and write-1-to-clear registers read 0 after.
    {"ErrorRegistersInjected", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/sockets/1/errors", "value": {"0x828C": "0x11", "0x8294": "0x12", "0x808C": "0x13",
          "0x4068": "0x14", "0xD870": "0x15", "0x6054": "0x16", "0xB090": "0x17", "0xAA68": "0x50000",
          "0x2844": "0x18", "0xC268": "0x19"}},
         {"op": "add", "path": "/fabric/ioh_errors", "value": {"1": {"0x230": "0x1A", "0x2E4": "0x1B"}}}])",
     "8:06 2", "ok", "*"},
    // ------------------------------------------------- address decoders
    // Board 7: IOH weights A 1 and 3 (64 and 192 buses) and the fastest speed.
    {"DecodersWeightsOneAndThree", "fabric-4s-mesh", R"({"board_code": 7, "full_reset": "warm"})", "8:0E 4:06 2", "ok",
     "*"},
    // The legacy IOH at position 1 of two: it is split first and owns bus 0.
    {"DecodersLegacyIohAtPosition1", "fabric-4s-mesh", R"({"fabric": {"legacy_ioh": 1}})", "8:06 2", "ok", "*"},
    // ------------------------------------- link speed and link checks
    // Board 6 asks for the fastest speed: the strap changes, a type-4 reset
    // (0x0E, warm on these boards) latches it, the speed pass programs
    // every link for it.
    {"LinkSpeedFastest", "fabric-2s-crossed", R"({"board_code": 6, "full_reset": "warm"})", "8:0E 4:06 2", "ok",
     "3 3 3 3"},
    // One socket runs ratio 22 at most: the fastest common speed, no warning.
    {"LinkSpeedLimitedBySocket", "fabric-2s-crossed",
     R"({"board_code": 6, "full_reset": "warm", "fabric": {"speed": {"max_ratio": {"0": 22}}}})", "8:0E 4:06 2",
     "ok", "3 3 3 3"},
    {"LinkMaxRatio20", "fabric-2s-crossed", R"({"board_code": 6, "fabric": {"speed": {"max_ratio": {"0": 20}}}})", "8",
     "QpiLinks 2057 QE51", "*"},
    {"LinkStrapNotLatched", "fabric-2s-crossed",
     R"({"board_code": 6, "full_reset": "warm", "fabric": {"speed": {"faults": {"strap_not_latched": true}}}})",
     "8:0E 4", "QpiLinks 263 QE54", "*"},
    {"LinkClockRatio11", "fabric-2s-crossed", R"({"fabric": {"speed": {"clock_ratio": {"1": 11}}}})", "8",
     "QpiLinks 1596 QE52", "*"},
    {"LinkClockRatio21AfterSpeedReset", "fabric-2s-crossed",
     R"({"board_code": 6, "full_reset": "warm", "fabric": {"speed": {"clock_ratio": {"0": 21}}}})", "8:0E 4",
     "QpiLinks 1596 QE52", "*"},
    // Degraded lanes at one end of C0.0-C1.0; then on every link: 20
    // warnings, the log keeps 15 and its overflow byte is 0xFF.
    {"LinkDegradedLanesOne", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/fabric/links/0/training", "value": {"lanes": ["0xFFFF0", "0xFFFFF"]}}])", "8:06 2",
     "ok", "4"},
    {"LinkDegradedLanesAll", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/fabric/links/0/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/1/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/2/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/3/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/4/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/5/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/6/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/7/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/8/training", "value": {"lanes": 0}},
         {"op": "add", "path": "/fabric/links/9/training", "value": {"lanes": 0}}])",
     "8:06 2", "ok", "4 4 4 4 4 4 4 4 4 4 4 4 4 4 4"},
    // C1.3-H0.1 down: warning 3 at both ends; IOH 0 is reached through C0.
    {"LinkIohLinkDown", "fabric-4s-mesh", R"([{"op": "add", "path": "/fabric/links/7/up", "value": false}])",
     "8:06 2", "ok", "3 3"},
    // One of the two links between the sockets is down: the other carries
    // the traffic, both ends warn (besides the two unwired ports).
    {"LinkRedundantLinkDown", "fabric-2s-dual", R"([{"op": "add", "path": "/fabric/links/1/up", "value": false}])",
     "8:06 2", "ok", "3 3 3 3"},
    // C1.3-H0.1 reported up by the CPU only: in node mode 3 socket 1 cannot
    // fetch its reset vector over it, waits for a release that never comes
    // (the stage counts it as linked) and never reports ready.
    {"LinkAsymmetricIohLink", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/fabric/links/7/up", "value": [true, false]}])", "8", "QpiMain 870", "*"},
    // Reported up by the IOH only: socket 1 is released and started by the
    // stage; the link is missing at its end only.
    {"LinkAsymmetricIohLinkIohSide", "fabric-4s-mesh",
     R"([{"op": "add", "path": "/fabric/links/7/up", "value": [false, true]}])", "8:06 2", "ok", "3"},
    // C2.2-C3.2 trains only after three retrains: stepping 0 retries it.
    {"LinkFlakyRetried", "fabric-4s-mesh",
     R"([{"op": "replace", "path": "/processor/cpuid/0x1", "value": ["0x206F0", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]},
         {"op": "add", "path": "/fabric/links/5/training", "value": {"flaky_retrains": 3}}])",
     "8:06 2", "ok", ""},
    // IOH 0's link 0 training words never agree with C0.1's: after three
    // retrains it is reported as a degraded IOH link.
    {"LinkTrainingMismatchPersists", "fabric-2s-crossed",
     R"([{"op": "add", "path": "/fabric/links/1/training", "value": {"mismatch_retrains": "never"}}])", "8:06 2", "ok",
     "4 3 3 3 3"},
    {"LinkTrainingMismatchCured", "fabric-2s-crossed",
     R"([{"op": "add", "path": "/fabric/links/1/training", "value": {"mismatch_retrains": 2}}])", "8:06 2", "ok",
     "3 3 3 3"},

    // ---------------------------------------------------- DIMM discovery
    // Every row that ends well is also judged by the DIMM truth checks
    // (DimmTruth.cpp): rows, ranks, sizes, identification, warnings and
    // failure types from the description, the DDR clock, SPD and SMBus.
    // Populations. Row n = DDR channel n & 1, slot n >> 1, on both SMI channels.
    {"Mem_OneRow", "fabric-2s-crossed", R"({"memory": {"slots": {"row0": null, "socket0.branch0.row0": ")" DIMM_A R"("}}})",
     "8:06 2", "ok", "*", nullptr, "S0B0=0 S0B1=4016 S1B0=4016 S1B1=4016"},
    {"Mem_TwoGeometriesTwoDimmsPerChannel", "fabric-2s-crossed",
     S0B0_FULL(R"(, "socket0.branch0.row2": "8g-2rx4l-1066-rdimm", "socket0.branch0.row3": "8g-2rx4l-1066-rdimm")"),
     "8:06 2", "ok", "*", nullptr, "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    {"Mem_QuadRankAndSingleRank", "fabric-2s-crossed",
     R"({"memory": {"slots": {"socket0.branch0.row0": "16g-4rx4-1066-rdimm", "socket0.branch0.row2": "2g-1rx8-1333-rdimm"}}})",
     "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Mem_TwoQuadRanksOnAChannel", "fabric-2s-crossed",
     R"({"memory": {"slots": {"socket0.branch0.row0": "16g-4rx4-1066-rdimm", "socket0.branch0.row2": "16g-4rx4-1066-rdimm"}}})",
     "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Mem_FourSocketsMixed", "default",
     R"({"memory": {"slots": {"socket1": "8g-2rx4l-1066-rdimm", "socket2.row2": "empty", "socket2.row3": "empty",
          "socket3.branch1": "empty", "socket0.branch1.row3": "512m-1rx8-1333-rdimm"}}})",
     "8:06 2", "ok", "*", nullptr, "S0B0=0 S0B1=0 S1B0=0 S1B1=0 S2B0=0 S2B1=0 S3B0=0 S3B1=4016"},
    // No DIMM answers anywhere: the memory stage stops.
    {"Mem_NoDimms", "fabric-2s-crossed", R"({"memory": {"slots": {"row0": null}}})", "8:06 2", "mem MNoM", "*"},
    // The BMC holds the SPD bus from power-on and never hands it over: every
    // SPD read collides, nothing is found.
    // The firmware takes the SPD bus from the BMC before its first SPD read.
    {"Mem_BmcOwnsTheSpdBus", "fabric-2s-crossed", R"({"memory": {"spd_bus": "bmc"}})", "8:06 2", "ok", "*"},
    // Defects on socket 0 branch 0.
    {"Mem_SpdSilentTwice", "fabric-2s-crossed",
     S0B0_FULL(R"(, "socket0.branch0.smi0.ddr1.slot1": {"faults": {"nack": {"byte": 2, "times": 2}}})"), "8:06 2", "ok",
     "*", nullptr, "S0B0=0"},
    {"Mem_SpdSilentOnce", "fabric-2s-crossed",
     S0B0_FULL(R"(, "socket0.branch0.smi0.ddr0.slot0": {"faults": {"nack": {"byte": 2, "times": 1}}})"), "8:06 2", "ok",
     "*", nullptr, "S0B0=0"},
    {"Mem_Unbuffered", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.smi1.row1": "4g-2rx4-1333-udimm")"),
     "8:06 2", "ok", "*", nullptr, "S0B0=4019! S0B1=0"},
    {"Mem_ThreeRanks", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.smi0.ddr0.slot1": "6g-3rx4-1333-rdimm")"),
     "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Mem_BusWidth", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.row1": {"spd": {"8": "0x03"}})"), "8:06 2",
     "ok", "*", nullptr, "S0B0=0"},
    {"Mem_TckMin31", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.row0": {"spd": {"12": "0x1F"}})"), "8:06 2",
     "ok", "*", nullptr, "S0B0=0"},
    {"Mem_TckMin25", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.row1": {"spd": {"12": "0x19"}})"), "8:06 2",
     "ok", "*", "margin records are written for the ranks of a branch that failed before training", "S0B0=4011! S0B1=0"},
    {"Mem_Density8Gbit", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.row3": "32g-2rx4-8gbit-1333-rdimm")"),
     "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Mem_EveryDimmRefused", "fabric-2s-crossed",
     S0B0_ALL("32g-2rx4-8gbit-1333-rdimm", ""), "8:06 2", "ok", "*", nullptr,
     "S0B0=4019! S0B1=0"},
    {"Mem_RawCard9", "fabric-2s-crossed", S0B0_FULL(R"(, "socket0.branch0.row0": {"spd": {"62": "0x09"}})"), "8:06 2",
     "ok", "*", nullptr, "S0B0=0"},
    {"Mem_Slot0MissingOnOneChannel", "fabric-2s-crossed",
     S0B0_FULL(R"(, "socket0.branch0.smi1.ddr0.slot0": "empty")"), "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Mem_LockstepPartnersDiffer", "fabric-2s-crossed",
     S0B0_FULL(R"(, "socket0.branch0.smi1.row1": "8g-2rx4l-1066-rdimm")"), "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Mem_NoLockstepPair", "fabric-2s-crossed",
     R"({"memory": {"slots": {"socket0.branch0.smi1.row0": "8g-2rx4l-1066-rdimm"}}})", "8:06 2", "ok", "*", nullptr,
     "S0B0=4005! S0B1=0"},
    // Socket 1's processors reach ratio 16 at most, below the slowest DDR
    // frequency entry (18): no clock for either branch.
    {"Mem_ProcessorRatioTooLow", "fabric-2s-crossed",
     R"([{"op": "add", "path": "/sockets/1/uncore", "value": {"0xC050": "0x10000014", "0xC850": "0x10000014"}}])",
     "8:06 2", "ok", "*", "margin records are written for the ranks of a branch that failed before training",
     "S0B0=0 S0B1=0 S1B0=4011! S1B1=4011!"},
    {"Mem_TimeBaseSixteenths", "fabric-2s-crossed",
     S0B0_ALL("4g-2rx4-1333-rdimm-mtb16", ""), "8:06 2", "ok", "*", nullptr,
     "S0B0=0"},
    // Model 14 processors on every socket, MB1 buffers except on branch 0
    // of sockets 1 and 3 (MB2): the whole memory stage runs on the older
    // processor, and with both buffer types the MB2 risers are disabled
    // (0x400B, record zeroed, failure bit clear); the MB1 branches boot.
    {"Mem_Model14MixedBuffers", "default",
     R"({"processor": {"cpuid": {"0x1": ["0x206E6", "0x200800", "0x29EE3FF", "0xBFEBFBFF"]}},
         "memory": {"buffers": {"all": {"type": "MB1"}, "socket1.branch0": {"type": "MB2"},
                                "socket3.branch0": {"type": "MB2"}}}})",
     "8:06 2", "ok", "*", nullptr, "S0B0=0 S0B1=0 S1B0=400B S1B1=0 S2B0=0 S2B1=0 S3B0=400B S3B1=0"},

    // ------------------------------------------------------ memory map
    // Rows named Map_ must end with a programmed map; the map checks
    // (MapTruth.cpp) judge it. P1 has one node: the hemisphere check fails and
    // the map is not hemisphere; P4 is hemisphere (both branches of each socket).
    {"Map_P1_OneRowNotHemisphere", "p1-one-row", "", "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Map_P2_TwoGeometries", "p2-two-geometries", "", "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    // P3 and P3': quad-rank DIMMs beside single-rank or quad-rank ones on one
    // DDR channel. P8: socket 0's buffers are type 2, socket 1's type 1; on a
    // processor of type 2 the branch with type 1 buffers is disabled: not an
    // error of its stages, so no failure bit.
    {"Map_P3_QuadAndSingleRank", "p3-quad-and-single", "", "8:06 2", "ok", "*", nullptr, "S0B0=0"},
    {"Map_P3q_TwoQuadRank", "p3q-two-quad-rank", "", "8:06 2", "ok", "*",
     "branch S0B1 now ends with its failure bit set (since the thermal and board stages joined)", "S0B0=0"},
    {"Map_P8_MixedBuffers", "p8-mixed-buffers", "", "8:06 2", "ok", "*", nullptr, "S0B0=0 S1B0=400B"},
    {"Map_P4_InterleaveOn", "p4-two-sockets", R"({"setup": {"interleave": true}})", "8:06 2", "ok", "*", nullptr,
     "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    {"Map_P4_InterleaveOff", "p4-two-sockets", R"({"setup": {"interleave": false}})", "8:06 2", "ok", "*", nullptr,
     "S0B0=0 S0B1=0 S1B0=0 S1B1=0"},
    {"Map_P5_EightNodesTolm2", "p5-eight-nodes", "", "8:06 2", "ok", "*"},
    {"Map_P6_FirstGroupBelowTolm", "p6-first-group-below-tolm", "", "8:06 2", "ok", "*"},
    {"Map_P7_DistinctNodes", "p7-distinct-nodes", "", "8:06 2", "ok", "*"},
    {"Map_P10_NoDimms", "p10-no-dimms", "", "8:06 2", "mem MNoM", "*"},
    // RAS requests the policy must withdraw; the map is built without them.
    // 32 GB: too little memory for mirroring.
    {"Map_RasTooLittleMemory", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.row1": "empty", "socket1.row1": "empty"}}, "setup": {"ras": "mirroring"}})",
     "8:06 2", "ok", "*"},
    // 64 GB on one processor: sparing needs two.
    {"Map_RasOneCpu", "p2-two-geometries",
     R"({"memory": {"slots": {"socket0.branch0.row0": "8g-2rx4l-1066-rdimm", "socket0.branch0.row1": "8g-2rx4l-1066-rdimm"}}, "setup": {"ras": "sparing"}})",
     "8:06 2", "ok", "*", "S0.Br1 now ends 0x4019 instead of 0x4016 (since the thermal and board stages joined)"},
    // Socket 1's second rows are twice socket 0's: rows not identical.
    {"Map_RasRowsNotIdentical", "p4-two-sockets",
     R"({"memory": {"slots": {"socket1.row1": "8g-2rx4l-1066-rdimm"}}, "setup": {"ras": "mirroring"}})", "8:06 2", "ok",
     "*"},
    // x8 DIMMs in rows 2 and 3 of every node: no device correction.
    {"Map_RasX8Dimms", "p4-two-sockets",
     R"({"memory": {"slots": {"socket0.row2": "2g-1rx8-1333-rdimm", "socket0.row3": "2g-1rx8-1333-rdimm", "socket1.row2": "2g-1rx8-1333-rdimm", "socket1.row3": "2g-1rx8-1333-rdimm"}}, "setup": {"ras": "dddc"}})",
     "8:06 2", "ok", "*"},
};

class StageScenario : public ::testing::TestWithParam<Row> {};

TEST_P(StageScenario, BootsAsTheRowSays) {
  ExpectRowBootsAsItSays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, StageScenario, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

std::vector<Row> ScenarioRows() { return {std::begin(kRows), std::end(kRows)}; }

}  // namespace stage_test
