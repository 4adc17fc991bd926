// Runs the memory stage driver on the host fibers with each socket's
// branch work replaced by a script: the hub record it produces, the
// rendezvous it asks for and how long it takes. The PBSPs wait in a stand-in
// for the parked command loop. The pipe monitor watches every pipe register
// write; the outcome carries what each side held and what the registers,
// ports and physical memory show afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/Machine.h"

namespace sim::pipe {

struct SocketScript {
  std::vector<uint8_t> rendezvous;  // requests (1 or 3), in order
  Nanos duration = 10 * kMillisecond;
  uint32_t status = 0;              // hub status: 0, 0x4000 or 0x4016
  bool haltOnError = false;         // logs a warning with halt-on-error set
  // Fault on the way back: the size the PBSP's reply to the SBSP's size
  // query carries (-1: the real one). 0 means nothing to send; more than
  // a hub record is refused by the SBSP.
  int sizeReply = -1;
};

struct Scenario {
  int sockets = 2;
  int sbsp = 0;
  uint8_t mode = 2;                 // MFbdInitMode
  uint64_t seed = 0;                // 0: fixed interleaving
  std::map<int, SocketScript> scripts;
  // The PBSPs are still in the park routine this long after the stage
  // starts, with its token in PipeStartRegister.
  Nanos parkDelay = 0;
};

struct Outcome {
  RunOutcome run = RunOutcome::Running;
  bool returned = false;            // MrcEntry came back
  uint8_t result = 0;               // its result byte
  std::vector<uint8_t> list;        // MHUB_DISCOVERY_LIST at its physical address
  std::map<int, std::vector<uint8_t>> hubs;  // what each socket's run produced
  std::vector<uint8_t> sentHost, sentSetup;  // the SBSP's Host and MemSetup as sent
  std::vector<std::string> pipeViolations;
  std::map<int, std::vector<std::vector<uint8_t>>> packages;  // per PBSP pipe
  std::string modelViolations;
  std::vector<CpuStatus> cpus;
  std::array<uint32_t, 4> pipeStart{};
  std::array<uint64_t, 4> noEvict{};  // MSR 0x2E0 bits 1-0
  std::vector<uint8_t> statusPort;    // writes to port 0xCA2
  std::vector<uint32_t> progressTags; // writes to port 0xE8
  std::array<uint32_t, 4> progress{}; // each socket's MrcProgressRegister
  std::array<int, 4> rendezvousServed{};  // rendezvous each socket's script completed
};

// The hub record a socket's script produces (9,656 bytes).
std::vector<uint8_t> ScriptedHub(int socket, const SocketScript& script);

Outcome RunMemoryStage(const Scenario& scenario);

}  // namespace sim::pipe
