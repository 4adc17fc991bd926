// The command pipe between two sockets, run on fibers that switch at every
// register access, with the pipe monitor watching all register writes.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "TestFibers.h"
#include "mrc/Pipe.h"
#include "sim/pipe/PipeMonitor.h"

using namespace sillet;
using mrctest::FiberBus;
using mrctest::Fibers;

namespace {

constexpr u8 kSbsp = 0;

std::vector<u8> Pattern(size_t n, u8 salt) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i * 131 + salt + (i >> 8));
  return v;
}

struct Rig {
  explicit Rig(uint64_t seed) : fibers(seed), bus(fibers) {
    bus.Observe([this](int writer, int owner, uint16_t reg, uint32_t value) {
      monitor.OnWrite(writer, owner, reg, value);
    });
  }
  Fibers fibers;
  FiberBus bus;
  sim::pipe::PipeMonitor monitor;
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

}  // namespace

// The start of a PBSP: it marks its pipe busy and fetches packages from the
// SBSP, then marks itself idle; the SBSP waits for idle and posts a command.
// Sizes cover one chunk, the four/five byte boundary and the real packages.
TEST(MrcPipe, PackagesArriveByteForByteUnderEveryInterleaving) {
  const std::vector<size_t> sizes = {1, 4, 5, 9, 16731};
  for (uint64_t seed : {0ull, 7ull}) {
    for (size_t size : sizes) {
      Rig rig(seed);
      const u8 pbsp = static_cast<u8>(1 + seed % 3);
      const auto sent = Pattern(size, static_cast<u8>(seed));
      const auto second = Pattern(201, 0x5A);
      std::vector<u8> got(size, 0xEE), got2(201, 0xEE);
      u32 status1 = 99, status2 = 99, serve1 = 99, serve2 = 99, run = 99, runReply = 99;
      rig.fibers.Spawn(kSbsp, [&] {
        serve1 = ServePipePackage(rig.bus, pbsp, sent.data(), static_cast<u32>(size));
        serve2 = ServePipePackage(rig.bus, pbsp, second.data(), 201);
        WaitPipeIdle(rig.bus, pbsp);
        u32 w = PipeWord::Post(pbsp, PIPE_CMD_RUN);
        runReply = SendPipeCommand(rig.bus, pbsp, w);
      });
      rig.fibers.Spawn(pbsp, [&] {
        MarkPipeBusy(rig.bus, pbsp);
        status1 = ReceivePipePackage(rig.bus, pbsp, got.data(), static_cast<u32>(size));
        status2 = ReceivePipePackage(rig.bus, pbsp, got2.data(), 201);
        MarkPipeBusy(rig.bus, pbsp);
        MarkPipeIdle(rig.bus, pbsp);
        u32 posted = 0;
        run = WaitPipeCommand(rig.bus, pbsp, 1u << PIPE_CMD_RUN, &posted);
        ReplyPipeCommand(rig.bus, pbsp, posted, PIPE_OK, 1, 0);
      });
      ASSERT_TRUE(rig.fibers.Run()) << "hang, seed " << seed << " size " << size;
      EXPECT_EQ(status1, PIPE_OK);
      EXPECT_EQ(status2, PIPE_OK);
      EXPECT_EQ(serve1, PIPE_OK);
      EXPECT_EQ(serve2, PIPE_OK);
      EXPECT_EQ(run, 1u << PIPE_CMD_RUN);
      EXPECT_EQ(runReply, PIPE_OK);
      EXPECT_EQ(got, sent) << "seed " << seed << " size " << size;
      EXPECT_EQ(got2, second);
      EXPECT_EQ(rig.monitor.Violations(), std::vector<std::string>{}) << Joined(rig.monitor.Violations());
      ASSERT_EQ(rig.monitor.Packages(pbsp).size(), 2u);
      EXPECT_EQ(rig.monitor.Packages(pbsp)[0], sent);
      EXPECT_EQ(rig.monitor.Packages(pbsp)[1], second);
      // one round trip per four bytes
      const size_t trips = rig.monitor.Commands(pbsp).size();
      EXPECT_EQ(trips, (size + 3) / 4 + (201 + 3) / 4 + 1);
    }
  }
}

// The PBSP marks its pipe busy while the SBSP already polls in
// ServePipePackage: the marker is never answered as a command, so the
// PBSP's first READ is never overwritten (many interleavings).
TEST(MrcPipe, BusyMarkerIsNeverTakenForACommand) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    Rig rig(seed);
    const u8 pbsp = 3;
    // Stale content from an earlier stage: a plain clear.
    rig.bus.Set(pbsp, PipeCommandRegister, 0);
    const auto sent = Pattern(9, 1);
    std::vector<u8> got(9);
    u32 status = 99;
    rig.fibers.Spawn(kSbsp, [&] { ServePipePackage(rig.bus, pbsp, sent.data(), 9); });
    rig.fibers.Spawn(pbsp, [&] {
      MarkPipeBusy(rig.bus, pbsp);
      status = ReceivePipePackage(rig.bus, pbsp, got.data(), 9);
    });
    ASSERT_TRUE(rig.fibers.Run()) << "seed " << seed;
    EXPECT_EQ(status, PIPE_OK);
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(rig.monitor.Violations().empty()) << Joined(rig.monitor.Violations());
  }
}

// A requester that misbehaves gets the statuses of the protocol, and the
// responder's data never runs past its buffer.
TEST(MrcPipe, ResponderRefusesBadChunks) {
  struct Case {
    const char* name;
    std::vector<u32> words;  // posted words, without busy/target
    std::vector<u32> statuses;
  };
  const u32 R = PipeWord::Post(0, PIPE_CMD_READ) & ~PipeWord::kBusy;
  const u32 F = PipeWord::kFirst, L = PipeWord::kLast, S = PipeWord::kSequence;
  const std::vector<Case> cases = {
      {"repeated chunk", {R | F, R, R | S | L}, {PIPE_OK, PIPE_REPEATED, PIPE_OK}},
      {"last bit with more than four left", {R | F | L}, {PIPE_SIZE_MISMATCH}},
      {"chunk before the first", {R, R | F, R | S | L}, {PIPE_UNEXPECTED, PIPE_OK, PIPE_OK}},
      {"second first chunk", {R | F, R | F, R | S | L}, {PIPE_OK, PIPE_UNEXPECTED, PIPE_OK}},
      {"other command", {PipeWord::Post(0, PIPE_CMD_SIZE) & ~1u, R | F, R | S | L},
       {PIPE_UNEXPECTED, PIPE_OK, PIPE_OK}},
  };
  for (const auto& c : cases) {
    Rig rig(0);
    const u8 pbsp = 2;
    const auto sent = Pattern(8, 9);
    std::vector<u32> statuses;
    u32 served = 99;
    rig.fibers.Spawn(kSbsp, [&] { served = ServePipePackage(rig.bus, pbsp, sent.data(), 8); });
    rig.fibers.Spawn(pbsp, [&] {
      for (u32 w : c.words) {
        u32 word = w | (static_cast<u32>(pbsp) << 11);
        statuses.push_back(SendPipeCommand(rig.bus, pbsp, word));
      }
    });
    ASSERT_TRUE(rig.fibers.Run()) << c.name;
    EXPECT_EQ(statuses, c.statuses) << c.name;
    if (c.statuses.back() == PIPE_OK || c.statuses.back() == PIPE_SIZE_MISMATCH) {
      EXPECT_EQ(served, c.statuses.back()) << c.name;
    }
  }
}

// The requester side: replies that claim more bytes than asked for are a
// size mismatch, never a write past the buffer.
TEST(MrcPipe, RequesterStopsOnOversizedReplies) {
  Rig rig(0);
  const u8 pbsp = 1;
  std::vector<u8> got(6, 0xEE);
  u32 status = 99;
  rig.fibers.Spawn(kSbsp, [&] {
    // A faulty responder: answers the first chunk with 4 bytes but claims
    // 8 more, then answers the second with 4 bytes again.
    for (int i = 0; i < 2; ++i) {
      u32 posted = 0;
      WaitPipeCommand(rig.bus, pbsp, kPipeAllCommands, &posted);
      rig.bus.Write(pbsp, PipeDataRegister, 0x44332211);
      ReplyPipeCommand(rig.bus, pbsp, posted, PIPE_OK, 4, 8);
    }
  });
  rig.fibers.Spawn(pbsp, [&] { status = ReceivePipePackage(rig.bus, pbsp, got.data(), 6); });
  ASSERT_TRUE(rig.fibers.Run());
  EXPECT_EQ(status, PIPE_SIZE_MISMATCH);
  EXPECT_EQ(got, (std::vector<u8>{0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE}));
}

// GetPipePackage asks for the size first; a side with nothing pending
// answers size 0 and no transfer follows.
TEST(MrcPipe, GetPipePackageFetchesWhatIsPending) {
  for (u32 pending : {0u, 5u, 1001u}) {
    Rig rig(3);
    const u8 pbsp = 1;
    const auto hub = Pattern(9656, 4);
    std::vector<u8> got(9656, 0);
    u32 size = 99;
    rig.fibers.Spawn(kSbsp, [&] {
      size = GetPipePackage(rig.bus, pbsp, got.data(), static_cast<u32>(got.size()));
      u32 w = PipeWord::Post(pbsp, PIPE_CMD_EXIT);
      SendPipeCommand(rig.bus, pbsp, w);
    });
    rig.fibers.Spawn(pbsp, [&] {
      u32 left = pending;
      for (;;) {
        u32 posted = 0;
        const u32 bit = WaitPipeCommand(rig.bus, pbsp, (1u << PIPE_CMD_READ) | (1u << PIPE_CMD_SIZE) |
                                                           (1u << PIPE_CMD_EXIT), &posted);
        if (bit == 1u << PIPE_CMD_SIZE) {
          ReplyPipeCommand(rig.bus, pbsp, posted, PIPE_OK, 1, left);
        } else if (bit == 1u << PIPE_CMD_READ) {
          ServePipePackage(rig.bus, pbsp, hub.data(), left);
          left = 0;
        } else {
          ReplyPipeCommand(rig.bus, pbsp, posted, PIPE_OK, 1, 0);
          return;
        }
      }
    });
    ASSERT_TRUE(rig.fibers.Run());
    EXPECT_EQ(size, pending);
    EXPECT_TRUE(std::equal(hub.begin(), hub.begin() + pending, got.begin()));
    EXPECT_TRUE(rig.monitor.Violations().empty()) << Joined(rig.monitor.Violations());
  }
}

// The monitor itself: it reports each kind of protocol breach it exists for.
TEST(MrcPipeMonitor, ReportsProtocolBreaches) {
  const u32 read1 = PipeWord::Post(1, PIPE_CMD_READ) | PipeWord::kFirst;
  struct Write {
    int writer, owner;
    uint16_t reg;
    uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
  };
  const std::vector<Case> cases = {
      {"command over a posted command", {{1, 1, 0x4B4, read1}, {0, 1, 0x4B4, read1}}},
      {"requester answers itself", {{1, 1, 0x4B4, read1}, {1, 1, 0x4AC, 1}, {1, 1, 0x4B4, read1 & ~1u}}},
      {"reply without data", {{1, 1, 0x4B4, read1}, {0, 1, 0x4B4, PipeWord::Reply(read1, 0, 4, 0)}}},
      {"reply to nothing", {{0, 1, 0x4B4, PipeWord::Reply(read1, 1, 1, 0)}}},
      {"reply to a marker", {{1, 1, 0x4B4, PipeWord::MarkedBusy(1)}, {0, 1, 0x4B4, PipeWord::Reply(PipeWord::MarkedBusy(1), 1, 1, 0)}}},
      {"marker over a command", {{0, 1, 0x4B4, PipeWord::Post(1, PIPE_CMD_RUN)}, {1, 1, 0x4B4, PipeWord::Idle(1)}}},
  };
  for (const auto& c : cases) {
    sim::pipe::PipeMonitor m;
    for (const auto& w : c.writes) m.OnWrite(w.writer, w.owner, w.reg, w.value);
    EXPECT_FALSE(m.Violations().empty()) << c.name;
  }
  // and a clean exchange stays clean
  sim::pipe::PipeMonitor m;
  m.OnWrite(1, 1, 0x4B4, PipeWord::MarkedBusy(1));
  m.OnWrite(1, 1, 0x4B4, read1 | PipeWord::kLast);
  m.OnWrite(0, 1, 0x4AC, 0x00CCBBAA);
  m.OnWrite(0, 1, 0x4B4, PipeWord::Reply(read1 | PipeWord::kLast, 0, 3, 0));
  EXPECT_TRUE(m.Violations().empty()) << Joined(m.Violations());
  ASSERT_EQ(m.Packages(1).size(), 1u);
  EXPECT_EQ(m.Packages(1)[0], (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
}
