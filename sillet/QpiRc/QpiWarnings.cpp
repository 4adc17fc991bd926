// The QuickPath warning log and checkpoints of the stage.
#include "QpiRc/QpiStage.h"
#include "frame/Progress.h"

namespace sillet {

void QpiLogWarning(HostParm& block, u8 socketMask, u8 type, u8 portNibble, u8 code) {
  const u32 word = QpiWarningWord(socketMask, type, portNibble, code);
  // The block is packed: its words are reached by index, not by reference.
  for (u32 i = 0; i < sizeof(block.Warnings) / sizeof(block.Warnings[0]); ++i) {
    if (block.Warnings[i] == 0) {
      block.Warnings[i] = word;
      return;
    }
  }
  block.WarningOverflow = 0xFF;
}

void QpiCheckpoint(const HostParm& block, u8 socketMask, u8 type, u8 portNibble, u8 major, u8 minor) {
  QpiProgress(block.EntryMmcfgBase, socketMask, type, portNibble, major, minor);
}

}  // namespace sillet
