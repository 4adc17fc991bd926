// The debug serial sink. The host firmware leaves the UART programmed; the
// module only waits for an empty transmit register and writes.
#include "Print.h"

namespace sillet {

u8 SerialPutChar(u8 c) {
  while ((IoRead8(SERIAL_LINE_STATUS) & SERIAL_TRANSMIT_EMPTY) == 0) {
  }
  IoWrite8(SERIAL_TRANSMIT, c);
  return c;
}

}  // namespace sillet
