/*
 * Checks each socket's command pipe protocol from its register writes alone, and rebuilds packages
 * from the chunk replies. OnWrite stores a data-register write as the pipe's latched data and
 * passes a command-register write to OnCommandWrite. OnCommandWrite sorts the word into the
 * owner's marker, a posted command (busy set) or a reply (busy clear). Each socket's Pipe keeps
 * the last command word, whether a command is posted and by whom, whether data followed the post,
 * and the package being built. Each problem is appended as text to violations_ and checking goes
 * on.
 */
#include "PipeMonitor.h"

#include <cstdio>

namespace sim::pipe {

namespace {

constexpr uint16_t kData = 0x4AC;
constexpr uint16_t kCommand = 0x4B4;

// Command word layout as these helpers read it: bit 0 busy, bits 1-3 command, bits 4-5 byte count
// minus one (so 1 to 4 bytes), bit 8 first chunk, bits 9-10 status, bits 11-15 target, bits 16 and
// up size.
constexpr bool Busy(uint32_t w) { return (w & 1) != 0; }
constexpr int Command(uint32_t w) { return static_cast<int>((w >> 1) & 7); }
constexpr uint32_t Count(uint32_t w) { return ((w >> 4) & 3) + 1; }
constexpr uint32_t Status(uint32_t w) { return (w >> 9) & 3; }
constexpr int Target(uint32_t w) { return static_cast<int>((w >> 11) & 0x1F); }
constexpr uint32_t Size(uint32_t w) { return w >> 16; }
constexpr bool First(uint32_t w) { return (w & (1u << 8)) != 0; }
// A marker targets 0x18 OR the owner: owner 2's marker has target 0x1A.
constexpr bool IsMarker(uint32_t w, int owner) { return Target(w) == (0x18 | owner); }

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

}  // namespace

void PipeMonitor::Violation(int owner, const std::string& what) {
  violations_.push_back("pipe of socket " + std::to_string(owner) + ": " + what);
}

void PipeMonitor::OnWrite(int writer, int owner, uint16_t reg, uint32_t value) {
  // Owners outside 0..kSockets-1 are ignored, since pipes_ has only kSockets entries.
  if (owner < 0 || owner >= kSockets) return;
  Pipe& p = pipes_[owner];
  if (reg == kData) {
    if (p.posted && writer == p.requester) {
      Violation(owner, "socket " + std::to_string(writer) + " wrote data while waiting for its own reply");
    }
    p.data = value;
    // Only a data write after the post satisfies the data-before-reply check; earlier writes only
    // set the latched value.
    if (p.posted) p.dataSincePost = true;
    return;
  }
  if (reg == kCommand) OnCommandWrite(writer, owner, value);
}

void PipeMonitor::OnCommandWrite(int writer, int owner, uint32_t value) {
  Pipe& p = pipes_[owner];
  const std::string who = "socket " + std::to_string(writer);
  // Markers are tested before the busy bit, so a marker word is never handled as a command,
  // whatever its busy bit.
  if (IsMarker(value, owner)) {
    if (writer != owner) Violation(owner, who + " wrote the owner's marker " + Hex(value));
    if (p.posted) Violation(owner, "marker " + Hex(value) + " overwrote posted command " + Hex(p.word));
    p.posted = false;
    p.word = value;
    return;
  }
  if (Busy(value)) {
    if (Target(value) != owner || Command(value) == 0) {
      Violation(owner, who + " wrote a malformed command " + Hex(value));
    }
    if (p.posted) Violation(owner, who + " posted " + Hex(value) + " over unanswered " + Hex(p.word));
    p.posted = true;
    p.requester = writer;
    p.dataSincePost = false;
    p.word = value;
    // Every busy word is logged, malformed or not, so Commands shows what was actually posted.
    p.commands.push_back(Command(value));
    return;
  }
  // Busy clear: a reply, or a plain clear of an idle pipe.
  if (!p.posted) {
    // A zero write to an idle pipe is an accepted clear; any other non-busy word there is a reply
    // with nothing to answer.
    if (value != 0) {
      Violation(owner, who + " wrote reply " + Hex(value) + " with no command posted (last word " + Hex(p.word) + ")");
    }
    p.word = value;
    return;
  }
  if (writer == p.requester) Violation(owner, who + " answered its own command " + Hex(p.word));
  const int command = Command(p.word);
  if (Command(value) != command || Target(value) != Target(p.word)) {
    Violation(owner, "reply " + Hex(value) + " does not match command " + Hex(p.word));
  }
  // A READ answered with status 0 outside any package is the "nothing
  // pending" answer and carries no data.
  const bool chunk = command == 1 && Status(value) == 0 && (First(p.word) || p.inPackage);
  // Command 5 with status 0 also needs data written first, but it adds no bytes to a package.
  const bool carriesData = chunk || (command == 5 && Status(value) == 0);
  if (carriesData && !p.dataSincePost) {
    Violation(owner, "reply " + Hex(value) + " to " + Hex(p.word) + " without data written first");
  }
  if (chunk) {
    if (First(p.word)) {
      if (p.inPackage) Violation(owner, "a package restarted before it was complete");
      p.inPackage = true;
      p.current.clear();
    }
    // The reply's count field picks how many bytes come from the last data write, low byte first:
    // count field 2 gives 3 bytes, so data 0x00CCBBAA adds AA, BB, CC.
    const uint32_t n = Count(value);
    for (uint32_t i = 0; i < n; ++i) p.current.push_back(static_cast<uint8_t>(p.data >> (8 * i)));
    // A size field of zero in the reply marks the final chunk and moves the package into packages.
    if (Size(value) == 0) {
      p.packages.push_back(p.current);
      p.current.clear();
      p.inPackage = false;
    }
  }
  // The pipe is freed even after a mismatched or misplaced reply, so the next command is not also
  // reported as posted over it.
  p.posted = false;
  p.word = value;
}

}  // namespace sim::pipe
