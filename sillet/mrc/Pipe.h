// The inter-socket command pipe.
//
// Before memory exists the sockets share no memory: the boot processor
// (SBSP) and each other socket's processor (PBSP) talk through a command
// word and a four-byte data word in the PBSP's uncore scratch registers.
// Layers, bottom up:
//   - the register words (PipeWord and the offsets),
//   - the primitives: post a command and wait for the reply, wait for a
//     command, mark idle/busy, wait for idle,
//   - the chunked package transfer (ReceivePipePackage / ServePipePackage).
// The protocol is written against a register bus so that it runs unchanged
// on the uncore registers and on a test bus:
//   struct Bus { u32 Read(u8 socket, u16 reg); void Write(u8 socket, u16 reg, u32 v); };
// There is no time-out anywhere: each wait polls until the other side acts.
#pragma once

#include "../frame/Types.h"

namespace sillet {

// Uncore scratch registers of every socket (device 0, function 4).
inline constexpr u16 PipeDataRegister = 0x4AC;
inline constexpr u16 PipeCommandRegister = 0x4B4;
inline constexpr u16 MrcDoneRegister = 0x4CC;
inline constexpr u16 PipeStartRegister = 0x4D4;
inline constexpr u16 MrcProgressRegister = 0x4C4;
inline constexpr u16 ScratchRegisterC8 = 0x4C8;  // cleared by the memory stage unless an option keeps it

// Commands.
inline constexpr u8 PIPE_CMD_READ = 1;
inline constexpr u8 PIPE_CMD_SIZE = 2;
inline constexpr u8 PIPE_CMD_EXIT = 3;
inline constexpr u8 PIPE_CMD_RUN = 4;
inline constexpr u8 PIPE_CMD_QUERY = 5;
inline constexpr u8 PIPE_CMD_RELEASE = 7;
inline constexpr u32 kPipeAllCommands = 0xFE;  // commands 1..7

// Transfer statuses (reply bits 10:9).
inline constexpr u32 PIPE_OK = 0;
inline constexpr u32 PIPE_UNEXPECTED = 1;  // unexpected command or nothing to send
inline constexpr u32 PIPE_REPEATED = 2;    // repeated chunk
inline constexpr u32 PIPE_SIZE_MISMATCH = 3;

// Package sizes.
inline constexpr u32 kPipeChunkBytes = 4;

// The command word.
namespace PipeWord {
inline constexpr u32 kBusy = 1u << 0;
inline constexpr u32 kSequence = 1u << 6;
inline constexpr u32 kLast = 1u << 7;
inline constexpr u32 kFirst = 1u << 8;
inline constexpr u32 kMarker = 0x18;  // target field of the idle/busy markers, OR the id

constexpr u8 Command(u32 w) { return static_cast<u8>((w >> 1) & 7); }
constexpr u32 Count(u32 w) { return ((w >> 4) & 3) + 1; }  // valid data bytes
constexpr u32 Status(u32 w) { return (w >> 9) & 3; }
constexpr u8 Target(u32 w) { return static_cast<u8>((w >> 11) & 0x1F); }
constexpr u32 Size(u32 w) { return w >> 16; }
constexpr bool IsBusy(u32 w) { return (w & kBusy) != 0; }

// A posted command to `socket`'s pipe (busy set).
constexpr u32 Post(u8 socket, u8 command) {
  return kBusy | (static_cast<u32>(command & 7) << 1) | (static_cast<u32>(socket & 7) << 11);
}
// The reply to `posted`: command, chunk bits and target kept, busy clear.
constexpr u32 Reply(u32 posted, u32 status, u32 count, u32 size) {
  const u32 keep = posted & (0xEu | kSequence | kLast | kFirst | (0x1Fu << 11));
  return keep | ((status & 3) << 9) | (((count ? count - 1 : 0) & 3) << 4) | ((size & 0xFFFF) << 16);
}
constexpr u32 Idle(u8 socket) { return static_cast<u32>(kMarker | (socket & 7)) << 11; }
constexpr u32 MarkedBusy(u8 socket) { return Idle(socket) | kBusy; }
// A posted command for this pipe: busy, addressed to its owner (never a
// marker, whose target field has bits 4:3 set) and a command number.
constexpr bool IsCommandFor(u32 w, u8 socket) {
  return IsBusy(w) && Target(w) == socket && Command(w) != 0;
}
}  // namespace PipeWord

// ---- Primitives -------------------------------------------------------

template <class Bus>
void MarkPipeIdle(Bus& bus, u8 socket) {
  bus.Write(socket, PipeCommandRegister, PipeWord::Idle(socket));
}

template <class Bus>
void MarkPipeBusy(Bus& bus, u8 socket) {
  bus.Write(socket, PipeCommandRegister, PipeWord::MarkedBusy(socket));
}

template <class Bus>
void WaitPipeIdle(Bus& bus, u8 socket) {
  while (bus.Read(socket, PipeCommandRegister) != PipeWord::Idle(socket)) {
  }
}

// Posts `word` (busy set) and waits for the reply, which is left in
// `word`. Returns the reply status.
template <class Bus>
u32 SendPipeCommand(Bus& bus, u8 socket, u32& word) {
  word |= PipeWord::kBusy;
  bus.Write(socket, PipeCommandRegister, word);
  u32 reply;
  do {
    reply = bus.Read(socket, PipeCommandRegister);
  } while (PipeWord::IsBusy(reply));
  word = reply;
  return PipeWord::Status(reply);
}

// Answers the posted command `posted`. Data, if any, must already be in
// PipeDataRegister: the reply is what releases the requester.
template <class Bus>
void ReplyPipeCommand(Bus& bus, u8 socket, u32 posted, u32 status, u32 count, u32 size) {
  bus.Write(socket, PipeCommandRegister, PipeWord::Reply(posted, status, count, size));
}

// Waits for a command posted to `socket`'s pipe whose bit (1 << command)
// is in allowedMask; every other command is answered with status 1. The
// posted word stays in place (unanswered) and is returned in *posted.
template <class Bus>
u32 WaitPipeCommand(Bus& bus, u8 socket, u32 allowedMask, u32* posted = nullptr) {
  for (;;) {
    const u32 w = bus.Read(socket, PipeCommandRegister);
    if (!PipeWord::IsCommandFor(w, socket)) continue;
    const u32 bit = 1u << PipeWord::Command(w);
    if (bit & allowedMask) {
      if (posted) *posted = w;
      return bit;
    }
    ReplyPipeCommand(bus, socket, w, PIPE_UNEXPECTED, 1, 0);
  }
}

// ---- Package transfer -------------------------------------------------

// Requester: fetches a package of `size` bytes from the responder into
// buffer, four bytes per round trip. Returns the first non-zero reply
// status, 3 when the byte counts do not add up, else 0.
template <class Bus>
u32 ReceivePipePackage(Bus& bus, u8 socket, void* buffer, u32 size) {
  if (size == 0) return PIPE_OK;
  u8* out = static_cast<u8*>(buffer);
  u32 word = PipeWord::Post(socket, PIPE_CMD_READ) | PipeWord::kFirst;
  u32 expected = size;
  u32 left = size;
  while (expected > 0) {
    u32 posted = word;
    if (expected <= kPipeChunkBytes) posted |= PipeWord::kLast;
    const u32 status = SendPipeCommand(bus, socket, posted);
    if (status != PIPE_OK) return status;
    expected = PipeWord::Size(posted);
    const u32 n = PipeWord::Count(posted);
    if (n > left) return PIPE_SIZE_MISMATCH;  // never write past the buffer
    const u32 data = bus.Read(socket, PipeDataRegister);
    for (u32 i = 0; i < n; ++i) out[size - left + i] = static_cast<u8>(data >> (8 * i));
    left -= n;
    word ^= PipeWord::kSequence;
    word &= ~PipeWord::kFirst;
  }
  return left != 0 ? PIPE_SIZE_MISMATCH : PIPE_OK;
}

// Responder: serves `size` bytes of buffer to the requester. Returns the
// status of the last reply.
template <class Bus>
u32 ServePipePackage(Bus& bus, u8 socket, const void* buffer, u32 size) {
  const u8* in = static_cast<const u8*>(buffer);
  u32 left = size;
  bool started = false;
  bool done = false;
  u32 lastSequence = 0;
  u32 status = PIPE_OK;
  while (!done) {
    u32 posted = 0;
    WaitPipeCommand(bus, socket, kPipeAllCommands, &posted);
    const u32 sequence = posted & PipeWord::kSequence;
    if (PipeWord::Command(posted) != PIPE_CMD_READ) {
      status = PIPE_UNEXPECTED;
      ReplyPipeCommand(bus, socket, posted, status, 1, left);
      continue;
    }
    if (posted & PipeWord::kFirst) {
      if (started || left != size) {
        status = PIPE_UNEXPECTED;
        ReplyPipeCommand(bus, socket, posted, status, 1, left);
        continue;
      }
      started = true;
    } else if (!started) {
      status = PIPE_UNEXPECTED;
      ReplyPipeCommand(bus, socket, posted, status, 1, left);
      continue;
    } else if (sequence == lastSequence) {
      status = PIPE_REPEATED;
      ReplyPipeCommand(bus, socket, posted, status, 1, left);
      continue;
    }
    lastSequence = sequence;
    if (posted & PipeWord::kLast) {
      done = true;
      if (left > kPipeChunkBytes) {
        status = PIPE_SIZE_MISMATCH;
        ReplyPipeCommand(bus, socket, posted, status, 1, left);
        continue;
      }
    }
    if (left == 0) {
      status = PIPE_UNEXPECTED;
      ReplyPipeCommand(bus, socket, posted, status, 1, 0);
      continue;
    }
    const u32 n = left > kPipeChunkBytes ? kPipeChunkBytes : left;
    u32 data = 0;
    const u8* chunk = in + (size - left);
    for (u32 i = 0; i < n; ++i) data |= static_cast<u32>(chunk[i]) << (8 * i);
    bus.Write(socket, PipeDataRegister, data);
    left -= n;
    status = PIPE_OK;
    ReplyPipeCommand(bus, socket, posted, status, n, left);
  }
  return status;
}

// Asks the responder for the size of its pending package and fetches it.
// Returns the package size, 0 when the other side has nothing (or the
// transfer failed).
template <class Bus>
u32 GetPipePackage(Bus& bus, u8 socket, void* buffer, u32 capacity) {
  u32 word = PipeWord::Post(socket, PIPE_CMD_SIZE);
  SendPipeCommand(bus, socket, word);
  const u32 size = PipeWord::Size(word);
  if (size == 0) return 0;
  if (size > capacity) return 0;
  if (ReceivePipePackage(bus, socket, buffer, size) != PIPE_OK) return 0;
  return size;
}

}  // namespace sillet
