/*
 * Wraps SmbusTransfer for one write with start and end traces naming socket, branch, component,
 * slave address and command byte.
 */
#include "../../frame/Print.h"
#include "SmbusEngines.h"
#include "Spd.h"

namespace sillet {

MrcStatus WriteSmb(Host& host, u32 descriptor, u8 command, u32 count, const u8* buffer) {
  TraceMessage(1, "Write Smb: Socket - %02x, Branch - %02x, Comp Id - %02x, Address - %02x, ByteOffset - %02x [START]\n",
               host.Socket, host.Branch, SmbusComponent(descriptor), SmbusSlaveAddress(descriptor), command);
  // The local copy reads buffer[1] only when count exceeds 1, so one-byte callers are not overrun,
  // and gives SmbusTransfer the mutable buffer it takes.
  u8 data[2] = {buffer[0], count > 1 ? buffer[1] : u8{0}};
  const MrcStatus status = SmbusTransfer(host, descriptor, command, count, data, true);
  TraceMessage(1,
               "Write Smb: Socket - %02x, Branch - %02x, Comp Id - %02x, Address - %02x, ByteOffset - %02x, "
               "Data - %02x [END]\n",
               host.Socket, host.Branch, SmbusComponent(descriptor), SmbusSlaveAddress(descriptor), command, data[0]);
  return status;
}

}  // namespace sillet
