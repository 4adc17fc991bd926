// ModuleEntry and the services the stages call around it: waking the
// parked sockets, the chipset GPIO and memory platform preparation, and
// the defaults and board overrides of HostParm.
#include "frame/ModuleEntry.h"

#include "frame/Access.h"
#include "frame/Registers.h"
#include "frame/Splash.h"
#include "mrc/Mrc.h"
#include "mrc/Pipe.h"

namespace sillet {

namespace {

// Progress codes go out as 32-bit writes to this port: stage start codes from ModuleEntry, and the
// bad-mode code just before the halt.
constexpr u16 PROGRESS_PORT = 0xE8;

// Chipset: LPC bridge (bus 0, device 31, function 0) and its GPIO block.
constexpr u32 GPIO_BASE_REGISTER = 0x48;
constexpr u32 GPIO_CONTROL_REGISTER = 0x4C;
constexpr u32 GPIO_BASE_ENABLED = 0x881;
constexpr u16 GPIO_USE_SELECT = 0x884;      // bits 27, 28: GPIO 27 and 28 become outputs
constexpr u16 GPIO_DIRECTION_2 = 0x8B4;     // bit 24: GPIO 56 direction
// Bits 5-2 of GPIO_LEVEL_2, raised and then dropped by PrepareMemoryPlatform.
constexpr u32 MEMORY_PLATFORM_PULSE = 0xFu << 2;

// Legacy IOH, bus 0 device 20 function 1.
constexpr u32 IOH_MEMORY_PLATFORM_REGISTER = 0xB8;

constexpr u8 PLATFORM_BOARD_CODE_REGISTER = 2;

// Never returns, so ModuleEntry needs no return after calling it.
[[noreturn]] void StopForBadMode() {
  IoWrite32(PROGRESS_PORT, PROGRESS_BAD_MODE);
  HaltForever();
}

// This address serves as a park command and as a marker: WakeParkedSockets writes it into each
// parked socket's PipeStartRegister and also accepts it when polling.
PhysAddr ParkRoutineAddress() { return AddressOf(reinterpret_cast<const void*>(&ParkRoutine)); }

}  // namespace

u32 ModuleEntry(u32 mode, PhysAddr block) {
  if (mode == MODE_QPI) {
    SplashScreen();
    // Read once, so both WakeParkedSockets calls follow the same warm-path decision.
    const u32 info = LocalCsrRead32(SocketInfoRegister);
    // On the cold path the other sockets are held in ParkRoutine (release 0) for the whole stage
    // and let go (release 1) afterwards.
    if (!(info & SOCKET_INFO_WARM_PATH)) WakeParkedSockets(0);
    IoWrite32(PROGRESS_PORT, PROGRESS_QPI_START);
    PrepareChipsetGpio();
    QpiStageMain(*static_cast<HostParm*>(PointerTo(block)));
    if (!(info & SOCKET_INFO_WARM_PATH)) WakeParkedSockets(1);
    return 0;
  }
  if (mode == MODE_MEMORY) {
    IoWrite32(PROGRESS_PORT, PROGRESS_MEMORY_START);
    // The u8 result is widened into the u32 return value after the block is saved.
    const u8 result = MrcEntry();
    MemCopyToPhys(HOST_PARM_SAVE_ADDRESS, PointerTo(block), HOST_PARM_SIZE);
    return result;
  }
  StopForBadMode();
}

void WakeParkedSockets(u8 release) {
  const u32 own = LocalCsrRead32(NODE_ID_REGISTER) & 0x7;
  // Bit 8 ends the walk; the own socket is left out.
  const u32 sockets = ((LocalCsrRead32(SocketInfoRegister) & 0xFF) & ~(1u << own)) | (1u << 8);
  const PhysAddr park = ParkRoutineAddress();
  for (u16 s = 0; s < 8; ++s) {
    if (!(sockets & (1u << s))) continue;
    // Spins until the socket's command register is free (0, per the park hand-off rule) or already
    // holds the park address. There is no time limit.
    for (;;) {
      const u32 start = CsrRead32(s, 0, 0, PipeStartRegister);
      if (start == 0 || start == park) break;
    }
    // Release is written before the park command, so a socket starting ParkRoutine sees 0 and
    // keeps waiting. In the second call the register still holds the park address, the poll
    // passes, and writing 1 lets ParkRoutine return.
    CsrWrite32(s, 0, 0, ParkReleaseRegister, release);
    if (release == 0) CsrWrite32(s, 0, 0, PipeStartRegister, park);
  }
}

void PrepareChipsetGpio() {
  PciCfgWrite32(PciAddress(0, 31, 0, GPIO_BASE_REGISTER), GPIO_BASE_ENABLED);
  const u64 control = PciAddress(0, 31, 0, GPIO_CONTROL_REGISTER);
  PciCfgWrite32(control, PciCfgRead32(control) | (1u << 4));
  IoWrite32(GPIO_USE_SELECT, IoRead32(GPIO_USE_SELECT) & ~((1u << 27) | (1u << 28)));
  IoWrite32(GPIO_LEVEL_2, IoRead32(GPIO_LEVEL_2) | (1u << 24));
  IoWrite32(GPIO_DIRECTION_2, IoRead32(GPIO_DIRECTION_2) & ~(1u << 24));
}

void PrepareMemoryPlatform() {
  // Both writes start from one read, so the other bits are restored but the pulse bits always end
  // cleared.
  const u32 level = IoRead32(GPIO_LEVEL_2);
  IoWrite32(GPIO_LEVEL_2, level | MEMORY_PLATFORM_PULSE);
  IoWrite32(GPIO_LEVEL_2, level & ~MEMORY_PLATFORM_PULSE);
  PciCfgWrite32(PciAddress(0, 20, 1, IOH_MEMORY_PLATFORM_REGISTER), 0);
}

void SetHostParmDefaults(HostParm& block) {
  // Zeroing first leaves every field not set below at 0.
  __builtin_memset(&block, 0, sizeof(block));
  u32 regs[4];
  CpuidQuery(1, 0, regs);
  const u8 model = CpuModelOf(regs[0]);

  block.MmcfgBase = 0x80000000;
  block.MmiohBase = 0xFC0;
  block.MmiohSize = 1;
  for (u32 i = 0; i < 4; ++i) {
    block.IohWeightA[i] = 1;
    block.IohWeightB[i] = 1;
    block.IohWeightC[i] = 1;
  }
  block.IohDecoderOption = 1;
  block.BusLimitOption = 31;
  // Entry 8 is 7 only when CPUID reports WSM_EX_MODEL. CpuModel below is set to WSM_EX_MODEL
  // either way.
  const u8 coherence[13] = {1, 2, 1, 0, 0, 1, 0, 0, static_cast<u8>(model == WSM_EX_MODEL ? 7 : 0), 0, 0, 0, 0};
  for (u32 i = 0; i < 13; ++i) block.CoherenceOptions[i] = coherence[i];
  const u8 ioh[4] = {1, 1, 0, 1};
  for (u32 i = 0; i < 4; ++i) block.IohOptions[i] = ioh[i];
  block.QpiDebugLevel = 15;
  block.IohScratchBits[0] = 1;
  block.LinkOption36 = 1;
  block.LinkSpeedOption = 4;
  block.LinkOption38 = 1;
  block.StageField3A = 2;
  block.CpuModel = WSM_EX_MODEL;
}

void ApplyPlatformQpiOverrides(HostParm& block) {
  block.LinkOption36 = 1;
  // Index 0x027 - 0x01B = 12, the last of the 13 coherence options.
  block.CoherenceOptions[0x027 - 0x01B] = 1;
  IoWrite8(PLATFORM_INDEX_PORT, PLATFORM_BOARD_CODE_REGISTER);
  // Only the low nibble picks the board: 6 and 8 get speed option 4, 7 also gets new IohWeightA
  // values, and any other code gets 0.
  const u8 board = IoRead8(PLATFORM_DATA_PORT) & 0xF;
  if (board == 6 || board == 8) {
    block.LinkSpeedOption = 4;
  } else if (board == 7) {
    block.LinkSpeedOption = 4;
    const u8 weights[4] = {1, 3, 0, 0};
    for (u32 i = 0; i < 4; ++i) block.IohWeightA[i] = weights[i];
  } else {
    block.LinkSpeedOption = 0;
  }
  block.QpiDebugLevel = 0;
}

}  // namespace sillet
