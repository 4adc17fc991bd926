// Before any socket runs: the chipset's SMBus function (bus 0, device 31,
// function 3) and power-management function (device 31, function 0), with
// their I/O bases, the root complex base and the GPIO base recorded in
// MemSetup. A base the earlier firmware left unprogrammed gets the board's
// default.
#include "../../frame/Access.h"
#include "../../frame/Print.h"
#include "../../frame/Registers.h"
#include "Spd.h"

namespace sillet {

namespace {

constexpr u16 kIntelVendorId = 0x8086;

constexpr u64 SmbusFunction(u16 reg) { return PciAddress(0, 31, 3, reg); }
constexpr u64 PmFunction(u16 reg) { return PciAddress(0, 31, 0, reg); }

constexpr u16 kDefaultSmbusBase = 0x900;
constexpr u16 kDefaultAcpiBase = 0x800;
constexpr u32 kDefaultRootComplexBase = 0xFED1C000;
constexpr u16 kDefaultGpioBase = 0x880;
// Chipset control byte in the root complex register block; bit 2 cleared.
constexpr u32 kRootComplexControl = 0x3410;
constexpr u8 kRootComplexControlClear = 1u << 2;

}  // namespace

MrcStatus FindChipsetSmbus(MemSetup& setup) {
  if (PciCfgRead16(SmbusFunction(0x00)) != kIntelVendorId) {
    TraceMessage(TRACE_MRC, "MRC - ERROR: No SMBUS Function(0,31,3) Found\n");
    return MRC_ICH_CONFIG_FAILURE;
  }
  setup.SmbusBase = static_cast<u16>(PciCfgRead32(SmbusFunction(0x20)) & 0xFFE0);
  const u16 command = PciCfgRead16(SmbusFunction(0x04));
  if (!(command & 1)) {
    if (setup.SmbusBase == 0) {
      PciCfgWrite32(SmbusFunction(0x20), kDefaultSmbusBase | 1);
      setup.SmbusBase = kDefaultSmbusBase;
    }
    PciCfgWrite16(SmbusFunction(0x04), static_cast<u16>(command | 1));
    PciCfgWrite8(SmbusFunction(0x40), 1);  // host enable
  }

  if (PciCfgRead16(PmFunction(0x00)) != kIntelVendorId) {
    TraceMessage(TRACE_MRC, "MRC - ERROR: No PM Function(0,31,0) Found\n");
    return MRC_ICH_CONFIG_FAILURE;
  }
  const u8 acpiControl = PciCfgRead8(PmFunction(0x44));
  if (acpiControl & 0x80) {
    setup.AcpiBase = static_cast<u16>(PciCfgRead32(PmFunction(0x40)) & 0xFF80);
  } else {
    PciCfgWrite32(PmFunction(0x40), kDefaultAcpiBase | 1);
    setup.AcpiBase = kDefaultAcpiBase;
    PciCfgWrite8(PmFunction(0x44), static_cast<u8>(acpiControl | 0x80));
  }

  const u32 rootComplex = PciCfgRead32(PmFunction(0xF0));
  if (rootComplex & 1) {
    setup.RootComplexBase = rootComplex & ~1u;
  } else {
    PciCfgWrite32(PmFunction(0xF0), kDefaultRootComplexBase | 1);
    setup.RootComplexBase = kDefaultRootComplexBase;
  }
  // The control byte lives in the root complex's memory-mapped register
  // block, not in I/O space.
  const PhysAddr control = setup.RootComplexBase + kRootComplexControl;
  MemWrite8(control, static_cast<u8>(MemRead8(control) & ~kRootComplexControlClear));

  const u8 gpioControl = PciCfgRead8(PmFunction(0x4C));
  if (gpioControl & 0x10) {
    setup.GpioBase = static_cast<u16>(PciCfgRead32(PmFunction(0x48)) & 0xFFC0);
  } else {
    PciCfgWrite32(PmFunction(0x48), kDefaultGpioBase | 1);
    setup.GpioBase = kDefaultGpioBase;
    PciCfgWrite8(PmFunction(0x4C), static_cast<u8>(gpioControl | 0x10));
  }
  return MRC_SUCCESS;
}

}  // namespace sillet
