// The home agents' mode code and node ids on every present CPU, and the
// IOH remap table when an IOH sits at position 2 or 3.
#include "QpiRc/QpiCoherenceMath.h"
#include "QpiRc/QpiUncoreCoherence.h"

namespace sillet {

namespace {

// Every mirror slave's master (bits 4-2 of its mirror control) is in the
// slave's own socket.
bool MirrorMastersLocal(u8 CpuMask, const u8 slaveMask[2], u32 MmcfgBase) {
  for (u8 box = 0; box < 2; box++)
    for (u8 s = 0; s < 4; s++) {
      if (!((CpuMask >> s) & 1) || !((slaveMask[box] >> s) & 1)) continue;
      if (((CoherenceCsrRead(MmcfgBase, s, BBOX_BLOCK[box] + BBOX_MIRROR) >> 2) & 7) != s) return false;
    }
  return true;
}

}  // namespace

u32 ProgramBboxModes(u8 CpuMask, u8 IohMask, u8 Hemisphere, u8 Bbox0Mask, u8 Bbox1Mask, u32 MmcfgBase) {
  const u8 slaves[2] = {Bbox0Mask, Bbox1Mask};
  BboxModeInputs in{};
  in.cpuModel = CoherenceCpuModel();
  in.hemisphere = Hemisphere;
  in.iohCount = CountBits(IohMask & 0xF);
  in.bbox0Mask = Bbox0Mask;
  in.bbox1Mask = Bbox1Mask;
  in.mastersLocal = (Bbox0Mask | Bbox1Mask) == 0 || MirrorMastersLocal(CpuMask, slaves, MmcfgBase);
  in.iohOptionBit4 = (MemRead32(IohOptionAddress(MmcfgBase)) >> 4) & 1;
  const u8 code = ChooseBboxModeCode(in);

  for (u8 s = 0; s < 4; s++) {
    if (!((CpuMask >> s) & 1)) continue;
    for (u8 box = 0; box < 2; box++) {
      const u16 reg = BBOX_BLOCK[box] + BBOX_MODE;
      CoherenceCsrModify(MmcfgBase, s, reg, Bit(25) | FieldMask(7, 0), (u32(code) << 5) | u32(4 * s + 1 + 2 * box));
    }
  }

  if (IohRemapNeeded(IohMask)) {
    const u32 table = BuildIohRemap(IohMask).table | 1u;
    for (u8 s = 0; s < 4; s++)
      if ((CpuMask >> s) & 1)
        for (u8 box = 0; box < 2; box++) CoherenceCsrWrite(MmcfgBase, s, BBOX_BLOCK[box] + BBOX_IOH_REMAP, table);
  }
  return QPI_SUCCESS;
}

}  // namespace sillet
