/*
 * Appends a warning to the branch's log in the Host, packed with its socket, branch and position.
 * With the halt-on-error option the code also goes to the post-code port and is asserted first.
 */
#include "../frame/Access.h"
#include "../frame/Progress.h"
#include "../platform/MemSetup.h"
#include "MrcAssert.h"

namespace sillet {

void LogWarning(Host& host, u16 code, u8 a, u8 b, u8 c) {
  const u16 location = WarningLocation(code, host.Socket, host.Branch, a, b, c);
  if (host.Options & kOptionHaltOnError) {
    IoWrite8(PostCodePort, static_cast<u8>(code));
    AssertOnError(MRC_GENERAL_FAILURE + code);
  }
  WarningLog& log = host.Warnings;
  if (log.Count >= kWarningLogEntries) return;  // a full log drops the warning
  log.Entry[log.Count] = WarningEntry(code, location);
  log.Count = log.Count + 1;
}

}  // namespace sillet
