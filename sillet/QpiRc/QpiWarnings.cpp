// The QuickPath warning log and checkpoints of the stage.
#include "QpiRc/QpiStage.h"
#include "frame/Progress.h"

namespace sillet {

void QpiLogWarning(HostParm& block, u8 socketMask, u8 type, u8 portNibble, u8 code) {
  const u32 word = QpiWarningWord(socketMask, type, portNibble, code);
  for (u32& slot : block.Warnings) {
    if (slot == 0) {
      slot = word;
      return;
    }
  }
  block.WarningOverflow = 0xFF;
}

void QpiCheckpoint(const HostParm& block, u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor) {
  QpiProgress(block.EntryMmcfgBase, socketMask, type, portNibble, major, minor);
}

}  // namespace sillet
