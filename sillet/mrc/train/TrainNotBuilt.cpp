// Placeholders for the DDR channel layer while it is being built.
#include "Train.h"

namespace sillet {

MrcStatus InitAmbSpecific(Host&) { return MRC_SUCCESS; }
MrcStatus DDR3InterfaceConfig(Host&) { return MRC_SUCCESS; }
MrcStatus CalibrateDramInterface(Host&) { return MRC_SUCCESS; }
MrcStatus PostCalibrationSettings(Host&) { return MRC_SUCCESS; }
MrcStatus PostTestCleanup(Host&) { return MRC_SUCCESS; }
MrcStatus ReadPadField(Host&, u8, u8, u8, u16, u32* out) {
  *out = 0;
  return MRC_SUCCESS;
}
MrcStatus WritePadField(Host&, u8, u8, u8, u16, u32, u8) { return MRC_SUCCESS; }

}  // namespace sillet
