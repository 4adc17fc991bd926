// Processor steps the other sockets apply themselves: the SBSP leaves the
// command in each one's pipe start register, waits the fixed time once and
// expects every register back at 0 (the parked loop clears it when done).
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiUncoreCoherence.h"
#include "frame/Timer.h"
#include "mrc/Pipe.h"

namespace sillet {

void CommandParkedProcessorStep(u8 CpuMask, u32 MmcfgBase, u32 command, u32 line) {
  const u8 sbsp = GetSbspSocketId();
  for (u8 s = 0; s < 4; s++)
    if (((CpuMask >> s) & 1) && s != sbsp) CoherenceCsrWrite(MmcfgBase, s, PipeStartRegister, command);
  QpiStallMicroseconds(PROCESSOR_STEP_WAIT_US);
  for (u8 s = 0; s < 4; s++)
    if (((CpuMask >> s) & 1) && s != sbsp && CoherenceCsrRead(MmcfgBase, s, PipeStartRegister) != 0)
      QPI_FAIL(QPI_SRC_LIB, line);
}

}  // namespace sillet
