/*
 * Checks one boot against what a scenario expects of every branch, and returns one readable
 * problem string per mismatch; an empty vector means the run matches. It reads the discovery list
 * once. It first compares each of the four sockets' two branch statuses and failure bits with the
 * hex words in `statuses`. It then checks that each listed lost channel has failed rows of the
 * stated type. Finally it makes sure no other row of a working branch was reported failed.
 */
#include "BranchOutcome.h"

#include <sstream>

#include "checks/DiscoveryList.h"

namespace stage_test {

namespace {

using L = DiscoveryListBytes;

// Labels a branch for messages, e.g. socket 1 branch 0 gives "S1.Br0".
std::string Where(int socket, int branch) { return "S" + std::to_string(socket) + ".Br" + std::to_string(branch); }

}  // namespace

std::string Hex(u32 v) {
  std::ostringstream os;
  os << "0x" << std::hex << v;
  return os.str();
}

std::vector<std::string> CheckBranchOutcome(const StageRun& run, const char* statuses,
                                            const std::vector<ChannelLoss>& lost) {
  std::vector<std::string> problems;
  const L list = L::read(*run.machine);
  std::istringstream words(statuses);
  for (int s = 0; s < 4; ++s) {
    const int h = list.hub_of_socket(s);
    // Bits 16 and 17 of the register shifted down to bits 0 and 1, one per branch: a register
    // value of 0x20000 gives 2, so only branch 1 counts as failed.
    const u32 failureBits = run.csr(s, 0x8C4) >> 16 & 3;
    for (int b = 0; b < 2; ++b) {
      u32 want = 0;
      // If the words run out, the failed extraction leaves `want` at 0, so the missing branches
      // are expected to be working.
      words >> std::hex >> want;
      // A socket with no hub record reads as all ones, so it mismatches any listed status.
      const u32 got = h < 0 ? 0xFFFFFFFF : list.dword(list.branch(h, b) + L::kStatus);
      if (got != want) problems.push_back(Where(s, b) + ": status " + Hex(got) + ", expected " + Hex(want));
      if (bool(failureBits >> b & 1) != (want != 0))
        problems.push_back(Where(s, b) + ": failure bit " + std::to_string(failureBits >> b & 1));
    }
  }
  for (const ChannelLoss& c : lost) {
    const std::string where = Where(c.socket, c.branch) + ".Ddr" + std::to_string(c.ddr);
    const int h = list.hub_of_socket(c.socket);
    if (h < 0) {
      problems.push_back(where + ": no hub record");
      continue;
    }
    const u32 br = list.branch(h, c.branch);
    int rows = 0;
    for (int k = 0; k < int(L::kMaxRows); ++k) {
      const u32 r = list.row(br, k);
      // A row given up after discovery is reported failed (and not valid).
      if (!list.byte(r + L::kValid) && !list.byte(r + L::kFailed)) continue;
      // The low bit of the row number picks the DDR channel: row 3 belongs to channel 1.
      if ((list.byte(r + L::kRowNumber) & 1) != c.ddr) continue;
      ++rows;
      if (!list.byte(r + L::kFailed) || list.byte(r + L::kFailureType) != c.failureType)
        problems.push_back(where + " row " + std::to_string(list.byte(r + L::kRowNumber)) + ": failed " +
                           std::to_string(list.byte(r + L::kFailed)) + " type " +
                           std::to_string(list.byte(r + L::kFailureType)) + ", expected type " +
                           std::to_string(c.failureType));
    }
    // A loss that matches no valid or failed row is itself a problem.
    if (rows == 0) problems.push_back(where + ": no DIMM row reported");
  }
  // Every DIMM row of a working branch not named above is in use.
  for (int s = 0; s < 4; ++s) {
    const int h = list.hub_of_socket(s);
    if (h < 0) continue;
    for (int b = 0; b < 2; ++b) {
      const u32 br = list.branch(h, b);
      // Only branches whose status is 0 are checked for failed rows outside `lost`.
      if (list.dword(br + L::kStatus) != 0) continue;
      for (int k = 0; k < int(L::kMaxRows); ++k) {
        const u32 r = list.row(br, k);
        if (!list.byte(r + L::kValid) && !list.byte(r + L::kFailed)) continue;
        const int ddr = list.byte(r + L::kRowNumber) & 1;
        bool named = false;
        // A row counts as named only when socket, branch and channel all match one loss.
        for (const ChannelLoss& c : lost) named |= c.socket == s && c.branch == b && c.ddr == ddr;
        if (!named && list.byte(r + L::kFailed))
          problems.push_back(Where(s, b) + " row " + std::to_string(list.byte(r + L::kRowNumber)) +
                             ": failed (type " + std::to_string(list.byte(r + L::kFailureType)) +
                             ") without a defect");
      }
    }
  }
  return problems;
}

}  // namespace stage_test
