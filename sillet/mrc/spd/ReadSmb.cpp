/*
 * Wraps SmbusTransfer for one read with start and end traces naming socket, branch, component,
 * slave address and command byte.
 */
#include "../../frame/Print.h"
#include "SmbusEngines.h"
#include "Spd.h"

namespace sillet {

MrcStatus ReadSmb(Host& host, u32 descriptor, u8 command, u32 count, u8* buffer) {
  TraceMessage(1, "Read Smb: Socket - %02x, Branch - %02x, Comp Id - %02x, Address - %02x, ByteOffset - %02x [START]\n",
               host.Socket, host.Branch, SmbusComponent(descriptor), SmbusSlaveAddress(descriptor), command);
  const MrcStatus status = SmbusTransfer(host, descriptor, command, count, buffer, false);
  // On failure the end trace prints 0 instead of buffer[0], which the transfer may have left
  // unset; word reads trace only their first byte.
  TraceMessage(1,
               "Read Smb: Socket - %02x, Branch - %02x, Comp Id - %02x, Address - %02x, ByteOffset - %02x, "
               "Data - %02x [END]\n",
               host.Socket, host.Branch, SmbusComponent(descriptor), SmbusSlaveAddress(descriptor), command,
               status == MRC_SUCCESS ? buffer[0] : 0);
  return status;
}

}  // namespace sillet
