/*
 * Reports a memory-stage checkpoint. Socket-mark codes only merge the code's high nibble and the
 * socket bit into port 0x80. Major codes first raise the major nibble on port 0x80, then write the
 * code and the tag. Progress codes also update the socket's MrcProgressRegister.
 */
#include "MemCheckpoint.h"

#include "../frame/Access.h"
#include "../frame/Progress.h"
#include "../frame/Registers.h"
#include "Pipe.h"

namespace sillet {

void MemCheckpoint(u8 socket, u8 branch, u8 code, u32 tag) {
  const u8 c = CheckpointCode(code);
  const u8 socketBit = static_cast<u8>(1u << (socket & 7));
  if (IsSocketMarkCode(c)) {
    const u8 h = IoRead8(PostCodePort);
    IoWrite8(PostCodePort, static_cast<u8>((c & 0xF0) | (h & 0x0F) | socketBit));
    return;
  }
  const u8 major = CheckpointMajor(c);
  if (major != 0) {
    const u8 h = IoRead8(PostCodePort);
    // A lower major leaves the port as it is, and an equal one only adds this socket's bit. For
    // example, h=0x51 with major 0x60 for socket 1 writes 0x60|0x01|0x02=0x63.
    if (major >= (h & 0xF0)) {
      if (major == (h & 0xF0)) {
        IoWrite8(PostCodePort, static_cast<u8>(h | socketBit));
      } else {
        IoWrite8(PostCodePort, static_cast<u8>(major | (h & 0x0F) | socketBit));
      }
    }
    IoWrite8(PostCodePort, c);
    IoWrite32(ProgressPort, tag);
  }
  if (UpdatesProgress(c)) {
    const u32 old = CsrRead32(socket, 0, 0, MrcProgressRegister);
    CsrWrite32(socket, 0, 0, MrcProgressRegister, ProgressAfter(old, c, branch));
  }
}

}  // namespace sillet
