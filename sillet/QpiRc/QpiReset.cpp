// The platform reset that ends a pass: the reset request byte chooses the
// type, the socket information registers say which path the next pass
// takes, and the reset control port does the rest.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiStage.h"
#include "frame/Access.h"
#include "frame/ModuleEntry.h"
#include "frame/Registers.h"
#include "frame/Splash.h"

namespace sillet {

namespace {

constexpr u16 RESET_CONTROL_PORT = 0xCF9;
constexpr u8 RESET_SOFT = 0x02;    // type 1
constexpr u8 RESET_WARM = 0x06;    // type 2
constexpr u8 RESET_FULL = 0x0E;    // type 8, and type 4 on boards that latch the strap with it
constexpr u32 GPIO56 = 1u << 24;   // low: the warm reset latches the speed strap
constexpr u8 PLATFORM_RESET_INFO_REGISTER = 0;

enum ResetType : u8 { RESET_TYPE_1 = 1, RESET_TYPE_2 = 2, RESET_TYPE_4 = 4, RESET_TYPE_8 = 8 };

void MarkNextPass(const SocketData& sd, bool warmPath) {
  for (u16 s = 0; s < MAX_CPU_SOCKETS; s++) {
    if (!sd.cpu[s].node.Valid()) continue;
    const u32 info = CsrRead32(s, 0, 0, SocketInfoRegister);
    CsrWrite32(s, 0, 0, SocketInfoRegister, warmPath ? info | SOCKET_INFO_WARM_PATH : info & ~SOCKET_INFO_WARM_PATH);
  }
}

void ResetPlatform(u8 type) {
  u8 value = RESET_WARM;
  if (type == RESET_TYPE_1) value = RESET_SOFT;
  if (type == RESET_TYPE_8) value = RESET_FULL;
  if (type == RESET_TYPE_4) {
    IoWrite8(PLATFORM_INDEX_PORT, PLATFORM_RESET_INFO_REGISTER);
    const u8 info = IoRead8(PLATFORM_DATA_PORT);
    if ((info & 0x70) == 0 && (info & 0x0F) == 0) {
      value = RESET_FULL;
    } else {
      IoWrite32(GPIO_LEVEL_2, IoRead32(GPIO_LEVEL_2) & ~GPIO56);
    }
  }
  IoWrite8(RESET_CONTROL_PORT, value);
}

}  // namespace

void RequestQpiReset(HostParm& block, const SocketData& sd) {
  if (block.ResetRequest & QPI_RESET_FULL) {
    ResetPlatform(RESET_TYPE_8);
  } else if (block.ResetRequest & QPI_RESET_SPEED) {
    MarkNextPass(sd, true);
    ResetPlatform(RESET_TYPE_4);
  } else {
    MarkNextPass(sd, false);
    ResetPlatform(RESET_TYPE_2);
  }
  QPI_FAIL(QPI_SRC_MAIN, 3841);
}

}  // namespace sillet
