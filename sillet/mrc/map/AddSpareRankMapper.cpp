// The mapper of its own for the row that holds the spare rank. Not in this
// build: sparing never selects a spare rank, so nothing reaches here but a
// report.
#include "../../frame/Print.h"
#include "MemoryInstall.h"

namespace sillet {

void AddSpareRankMapper(BranchRecord&, u8 socket, u8 branch, u8, MapperPlan&) {
  TraceMessage(kTraceMapWarning, "MRC - Skt%d.BBox%d spare rank mapper is not in this build\n", socket, branch);
}

}  // namespace sillet
