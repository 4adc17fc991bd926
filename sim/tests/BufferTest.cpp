// The memory buffer of an SMI channel: its reset line, the SMBus byte
// protocol, the register file and its wrong-port rule, the DRAM command unit
// and the rank state it leaves, the FIFO and pad scan engines with their
// faults, the shared scan field map and the description keys.
//
// The buffer is driven the way the firmware drives it (the byte sequences
// and register words below are written from the buffer's protocol, not
// taken from the model), with virtual time in the test's hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <set>

#include "Checks.h"
#include "model/Machine.h"
#include "model/memory/MemoryBuffer.h"
#include "model/memory/MemoryDesc.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/PadScanMap.h"
#include "model/memory/SpdImage.h"
#include "model/memory/TrainingEyes.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
// The SPD images are loaded from the dimms directory of the platform tree, by type name.
const std::string kDimms = std::string(SIM_PLATFORMS) + "/dimms";
constexpr Nanos kUs = kMicrosecond;

// Builds a present DIMM whose SPD comes from the file named after its type.
DimmDesc dimm(const char* type) {
  DimmDesc d;
  d.present = true;
  d.type = type;
  d.spd = load_spd_file(kDimms + "/" + type + ".spd");
  return d;
}

// One buffer on a bench: its DIMMs, a clock the test moves, the reset
// line released at time 0.
struct Bench {
  // The index is ddr * 2 + slot, so the constructor's default types put a dual-rank registered
  // DIMM in slot 0 of both DDR ports (entries 0 and 2).
  std::array<DimmDesc, 4> dimms{};  // ddr * 2 + slot
  BufferDesc desc;
  std::unique_ptr<MemoryBuffer> buf;
  Nanos t = 0;

  // All four pointers are passed, including those of empty entries, which stay default-constructed
  // and so not present.
  explicit Bench(BufferDesc d = {}, std::array<const char*, 4> types = {"4g-2rx4-1333-rdimm", nullptr,
                                                                        "4g-2rx4-1333-rdimm", nullptr})
      : desc(d) {
    std::array<const DimmDesc*, 4> p{};
    for (int i = 0; i < 4; ++i) {
      if (types[i]) dimms[i] = dimm(types[i]);
      p[i] = &dimms[i];
    }
    // The stuck-poll keys the tests look up later all begin with "S0.Br1.Ch1".
    buf = std::make_unique<MemoryBuffer>(BufferId{0, 1, 1}, desc, p);
    // The clock captures this Bench, so a Bench must stay where it was built. A copy or move would
    // leave the buffer reading the old object's t.
    buf->set_clock([this] { return t; });
    release();
  }
  // Pulses the reset line at the current time, then advances past kMb1Ready so that either buffer
  // type answers at once.
  void release() {
    buf->set_reset_line(true, t);
    buf->set_reset_line(false, t);
    t += MemoryBuffer::kMb1Ready;  // ready whatever the type
  }

  // ---- SMBus, as the firmware's buffer access sends it ----
  bool wbyte(u8 cmd, u8 data) {
    SmbusTransaction x;
    x.address = buf->id().smbus_address();
    x.command = cmd;
    x.transfer = SmbusTransfer::WriteByte;
    x.data[0] = data;
    // Each SMBus byte moves the test clock forward 100 us before it is sent.
    t += 100 * kUs;
    return buf->transact(x, t);
  }
  bool rbyte(u8 cmd, u8& out) {
    SmbusTransaction x;
    x.address = buf->id().smbus_address();
    x.command = cmd;
    x.transfer = SmbusTransfer::ReadByte;
    t += 100 * kUs;
    const bool ok = buf->transact(x, t);
    // The byte is copied out even when the buffer does not acknowledge; callers check the return
    // value first.
    out = x.data[0];
    return ok;
  }
  // Address word: bits 31:28 size, 19:12 function, 7:0 register.
  static u8 function_byte(u32 word, int port) { return static_cast<u8>(((word >> 12) & 0xFF) | port << 3); }
  // The read sequence is: start 0x80 with data 0, then the function byte with the port in bit 3, a
  // zero byte and the register with bits 1:0 cleared under 0x40 (last write). Then come a status
  // read and four data reads, the last under 0x40. Example: port 1 and word 0x200070D0 give the
  // function byte 0x07 | 0x08 = 0x0F.
  bool smb_read(int port, u32 word, u32& out) {
    const int size = word >> 28;
    u8 status = 0, b[4] = {};
    if (!wbyte(0x80, 0) || !wbyte(0x00, function_byte(word, port)) || !wbyte(0x00, 0) ||
        !wbyte(0x40, word & 0xFC) || !rbyte(0x80, status) || !rbyte(0x00, b[0]) || !rbyte(0x00, b[1]) ||
        !rbyte(0x00, b[2]) || !rbyte(0x40, b[3]))
      return false;
    // The data bytes arrive most significant first.
    const u32 dword = u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3];
    // The lane is shifted down and masked to the access size. Word 0x20001046 (size 2, lane 2)
    // gives (dword >> 16) & 0xFFFF. Size 4 takes the full mask, because shifting by 32 is
    // undefined.
    out = (dword >> (8 * (word & 3))) & (size == 4 ? 0xFFFFFFFF : (1u << (8 * size)) - 1);
    return true;
  }
  bool smb_write(int port, u32 word, u32 value) {
    const int size = word >> 28;
    // Size codes 0x0C, 0x08 and 0x04 stand for 4, 2 and 1 bytes. The start command adds 0x80, and
    // the last data byte adds 0x40.
    const u8 c = size == 4 ? 0x0C : size == 2 ? 0x08 : 0x04;
    // Unlike the read, the register byte keeps its low two bits, so it names the lane being
    // written.
    if (!wbyte(c | 0x80, 0) || !wbyte(c, function_byte(word, port)) || !wbyte(c, 0) || !wbyte(c, word & 0xFF))
      return false;
    // Data goes out most significant byte first. For size 2 and value 0xBEEF, 0xBE is sent under
    // 0x08 and 0xEF under 0x48.
    for (int i = size - 1; i >= 0; --i)
      if (!wbyte(i == 0 ? c | 0x40 : c, static_cast<u8>(value >> (8 * i)))) return false;
    return true;
  }

  // ---- in band: dword registers ----
  u32 rd(int port, u32 word) {
    u32 v = 0;
    // The dword at the register is read and the lane picked out below. Each access advances the
    // clock 250 ns.
    EXPECT_TRUE(buf->config_read(static_cast<u8>(port), (word >> 12) & 0xFF, word & 0xFF, v, t));
    t += kUs / 4;
    return (v >> (8 * (word & 3))) & ((word >> 28) == 4 ? 0xFFFFFFFF : (1u << (8 * (word >> 28))) - 1);
  }
  void wr(int port, u32 word, u32 value) {
    // The value moves into its lane and the byte enables cover `size` bytes from that lane. Size 1
    // at lane 3 writes value << 24 with enable 0x8, and size 4 at lane 0 uses enable 0xF.
    const int size = word >> 28, lane = word & 3;
    EXPECT_TRUE(buf->config_write(static_cast<u8>(port), (word >> 12) & 0xFF, word & 0xFF, value << (8 * lane),
                                  static_cast<u8>(((1u << size) - 1) << lane), t));
    t += kUs / 4;
  }
  // Polls until (register & mask) == 0, 1 us apart; false after `polls`.
  bool wait_clear(int port, u32 word, u32 mask, int polls = 1000) {
    // Each poll costs 250 ns for the read plus 1 us, so the default 1000 polls span about 1.25 ms
    // of test time.
    for (int i = 0; i < polls; ++i) {
      if (!(rd(port, word) & mask)) return true;
      t += kUs;
    }
    return false;
  }

  // ---- DRAM commands as the firmware issues them ----
  u32 dcal_control() const { return buf->type() == BufferType::MB1 ? 0x400040E8 : 0x400040F0; }
  // One attempt: CKE on unless told, address, control, wait. True when done with CKE still on.
  bool auto_cke = true;  // the firmware turns a rank's clock enable on before a command
  bool dcal(int port, int slot, int rank, u32 address, u32 opcode) {
    // Chip select is slot * 4 + rank. The clock enable bit is 16 + slot + 2 * (rank & 1), so slot
    // 1 rank 1 uses bit 19.
    const int cs = slot * 4 + rank;
    const u32 cke = 1u << (16 + slot + 2 * (rank & 1));
    // The clock enable is only turned on when it is off and auto_cke is set; a test that turns
    // auto_cke off keeps the clock off.
    if (auto_cke && !(rd(port, 0x40003060) & cke)) wr(port, 0x40003060, rd(port, 0x40003060) | cke);
    wr(port, 0x400040EC, address);
    // A control word (opcode 0x80000005) selects two adjacent chip selects, 3 << cs. Every other
    // command selects one.
    const u32 mask = (opcode == 0x80000005 ? 3u : 1u) << cs;
    // Read-modify-write: only bits 31:27 and 18:4 of the old control survive, then the opcode and
    // the select mask at bit 19 are added.
    wr(port, dcal_control(), (rd(port, dcal_control()) & 0xF807FFF0) | opcode | mask << 19);
    // A busy bit 31 that stays set for 200 polls fails the attempt.
    if (!wait_clear(port, dcal_control(), 0x80000000, 200)) return false;
    // A command that completes still fails if the clock enable dropped meanwhile, which is how the
    // glitch fault shows.
    return rd(port, 0x40003060) & cke;
  }
  bool mrs(int port, int slot, int rank, int mr, u16 value) {
    // The mode register value goes in address bits 31:16 and the register number in the low bits.
    return dcal(port, slot, rank, u32(value) << 16 | mr, 0x80000003);
  }
  bool rc(int port, int slot, int rank, int n, int value) {
    // Number bit 3 goes to address bit 2, value bits 3:2 to bits 1:0, value bits 1:0 to bits 20:19
    // and number bits 2:0 to bits 18:16. RC10 with value 1 gives 4 | (0x8 | 2) << 16 = 0xA0004.
    const u32 a = (((n >> 3) << 2) & 4) | ((value >> 2) & 3) | ((((value << 3) & 0x18) | (n & 7)) << 16);
    return dcal(port, slot, rank, a, 0x80000005);
  }
  // The ZQ command carries address 0x4000000; the command order test sends the same opcode with
  // address 0 as its short ZQ.
  bool zq(int port, int slot, int rank) { return dcal(port, slot, rank, 0x4000000, 0x80000004); }
  // Holds bit 28 of the DDR port's 0x4000307C register for 200 us, then clears it; the rank order
  // test shows this takes away a rank's initialisation.
  void ddr_reset(int port) {
    wr(port, 0x4000307C, rd(port, 0x4000307C) | 1u << 28);
    t += 200 * kUs;
    wr(port, 0x4000307C, rd(port, 0x4000307C) & ~(1u << 28));
  }

  // ---- in-band pad fields, as the firmware's field access does it ----
  // chain: the DDR port chain (0x400040B8/BC) or the buffer-wide chain.
  void write_field(int port, ScanChain chain, int field, u32 value, int mode) {
    const u32 cmd = chain == ScanChain::Wide ? 0x400040C0 : 0x400040B8;
    const ScanField f = scan_field(chain, buf->type(), field);
    EXPECT_TRUE(wait_clear(port, cmd, 0xC0000000));
    // The data word holds the value in its low width - 2 bits and mode + 2 in the top two bits.
    // Width 11, value 400 and mode 0 give 400 | 2 << 9.
    wr(port, cmd + 4, (value & ((1u << (f.width - 2)) - 1)) | u32(mode + 2) << (f.width - 2));
    // A write names the position of the field's last bit, first + width - 1.
    wr(port, cmd, 0x40000000 | (f.first + f.width - 1));
    EXPECT_TRUE(wait_clear(port, cmd, 0x40000000));
  }
  u32 read_field(int port, ScanChain chain, int field) {
    const u32 cmd = chain == ScanChain::Wide ? 0x400040C0 : 0x400040B8;
    const ScanField f = scan_field(chain, buf->type(), field);
    EXPECT_TRUE(wait_clear(port, cmd, 0xC0000000));
    // A read names its position counted from the chain's other end, length - first - width, which
    // is not the write's position.
    wr(port, cmd, 0x80000000 | (scan_chain_length(chain, buf->type()) - f.first - f.width));
    EXPECT_TRUE(wait_clear(port, cmd, 0x80000000));
    // The two control bits are masked off, so only the data comes back.
    return rd(port, cmd + 4) & ((1u << (f.width - 2)) - 1);
  }
  // A rank brought up as the firmware does it: control word, MR2, MR3,
  // MR1, MR0, ZQ; clock enables on; write termination set.
  void init_rank(int port, int slot, int rank) {
    // The control word goes to rank 0 because it reaches the whole DIMM. The mode registers follow
    // in the order 2, 3, 1, 0 and then ZQ. Afterwards, clock enables 19:16 and write termination
    // are set for training.
    ASSERT_TRUE(rc(port, slot, 0, 0, 2));
    for (int mr : {2, 3, 1, 0}) ASSERT_TRUE(mrs(port, slot, rank, mr, 0));
    ASSERT_TRUE(zq(port, slot, rank));
    ASSERT_TRUE(buf->rank(port, slot * 4 + rank).initialised);
    wr(port, 0x40003060, 0xF0000);
    wr(port, 0x40004064, 0x21);
  }
  // Runs a training step (mode word without chip select) on a chip select;
  // the status when done.
  u32 train(int port, int cs, u32 mode) {
    // Bits 0 and 7:5 of the mode are cleared and the chip select is placed in bits 7:5. The word
    // is written once without and once with the start bit 0, and the status is read after
    // kTrainingTime.
    const u32 m = (mode & ~0xE1u) | u32(cs) << 5;
    wr(port, 0x400040D0, m);
    wr(port, 0x400040D0, m | 1);
    t += MemoryBuffer::kTrainingTime;
    return rd(port, 0x400040D8);
  }

  // Substring match, so the tests name only a distinctive part of the violation text.
  bool has_violation(const std::string& text) const {
    for (const auto& v : buf->violations())
      if (v.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::string violations() const {
    std::string s;
    for (const auto& v : buf->violations()) s += v.text + "\n";
    return s;
  }
};

// Only the type differs from a default description.
BufferDesc with_type(BufferType type) {
  BufferDesc d;
  d.type = type;
  return d;
}

// ---------------------------------------------------------------- SMBus protocol

TEST(BufferSmbus, ReadsAndWritesOfEveryWidthReachTheRegisterFile) {
  // Identification and revision are read first. Each case writes one width and then reads both the
  // containing dword, which started at 0, and the narrow word.
  Bench b;
  u32 v = 0;
  ASSERT_TRUE(b.smb_read(0, 0x40000000, v));
  EXPECT_EQ(v, 0x08818086u);
  ASSERT_TRUE(b.smb_read(1, 0x40000000, v));  // identification answers on both ports
  EXPECT_EQ(v, 0x08818086u);
  ASSERT_TRUE(b.smb_read(0, 0x10000008, v));
  EXPECT_EQ(v, BufferDesc::kMb2Revision);
  struct Case {
    int port;
    u32 word, value;
    u32 dword_word;  // the dword the write lands in
    u32 dword;       // its value afterwards (starting from 0)
  } cases[] = {
      {0, 0x4000104C, 0x12345678, 0x4000104C, 0x12345678},
      {0, 0x20001046, 0xBEEF, 0x40001044, 0xBEEF0000},  // lanes 2-3
      {0, 0x10001057, 0x85, 0x40001054, 0x85000000},    // lane 3
      {1, 0x200070D0, 0x0007, 0x400070D0, 0x00000007},  // a DDR port register on port 1
      {0, 0x1000307C, 0x0A, 0x4000307C, 0x0000000A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    ASSERT_TRUE(b.smb_write(c.port, c.word, c.value));
    ASSERT_TRUE(b.smb_read(c.port, c.dword_word, v));
    EXPECT_EQ(v, c.dword);
    ASSERT_TRUE(b.smb_read(c.port, c.word, v));  // the narrow read shifts its lane down
    EXPECT_EQ(v, c.value);
  }
  // peek takes port, function and dword register, so it shows what each port holds without an
  // access.
  EXPECT_EQ(b.buf->peek(1, 7, 0xD0), 7u);
  EXPECT_EQ(b.buf->peek(0, 7, 0xD0), 0u);  // the ports are separate
  // The SMI frequency byte is the byte the third case wrote at 0x10001057.
  EXPECT_EQ(b.buf->smi_frequency_byte(), 0x85);
  EXPECT_TRUE(b.buf->violations().empty()) << b.violations();
}

// Each case gets a fresh Bench holding a known dword. Every step but the last must be acknowledged
// and the last refused. Afterwards exactly one violation exists and a good read still finds the
// dword.
TEST(BufferSmbus, MalformedSequencesAreNotAcknowledgedAndChangeNothing) {
  using T = SmbusTransfer;
  struct Step {
    T transfer;
    u8 cmd, data;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // the last one is the bad one
    const char* violation;
  } cases[] = {
      {"no start", {{T::WriteByte, 0x0C, 0x01}}, "expected a start command"},
      {"read without start", {{T::ReadByte, 0x80, 0}}, "expected a start command"},
      {"start with data", {{T::WriteByte, 0x8C, 0x01}}, "data 0x00 with the start command"},
      {"bad size code", {{T::WriteByte, 0x90, 0}}, "start command 0x80, 0x84, 0x88 or 0x8C"},
      {"word transfer", {{T::WriteByte, 0x80, 0}, {T::WriteWord, 0x00, 0x01}}, "a write byte or read byte"},
      {"function byte high bits", {{T::WriteByte, 0x80, 0}, {T::WriteByte, 0x00, 0x21}}, "function byte"},
      {"size code changes", {{T::WriteByte, 0x8C, 0}, {T::WriteByte, 0x08, 0x01}}, "command 0x0C with the function"},
      {"third byte not zero", {{T::WriteByte, 0x80, 0}, {T::WriteByte, 0x00, 0x01}, {T::WriteByte, 0x00, 0x05}},
       "command 0x00 data 0x00"},
      {"read register unaligned",
       {{T::WriteByte, 0x80, 0}, {T::WriteByte, 0x00, 0x01}, {T::WriteByte, 0x00, 0}, {T::WriteByte, 0x40, 0x4D}},
       "bits 1:0 clear"},
      {"data before status",
       {{T::WriteByte, 0x80, 0}, {T::WriteByte, 0x00, 0x01}, {T::WriteByte, 0x00, 0}, {T::WriteByte, 0x40, 0x4C},
        {T::ReadByte, 0x00, 0}},
       "read byte command 0x80 (status)"},
      {"word write past the dword",
       {{T::WriteByte, 0x88, 0}, {T::WriteByte, 0x08, 0x01}, {T::WriteByte, 0x08, 0}, {T::WriteByte, 0x08, 0x4F}},
       "lane leaves room"},
      {"last data byte without the end bit",
       {{T::WriteByte, 0x84, 0}, {T::WriteByte, 0x04, 0x01}, {T::WriteByte, 0x04, 0}, {T::WriteByte, 0x04, 0x4C},
        {T::WriteByte, 0x04, 0x99}},
       "command 0x44 with a data byte"},
      {"end bit too early",
       {{T::WriteByte, 0x8C, 0}, {T::WriteByte, 0x0C, 0x01}, {T::WriteByte, 0x0C, 0}, {T::WriteByte, 0x0C, 0x4C},
        {T::WriteByte, 0x4C, 0x99}},
       "command 0x0C with a data byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    ASSERT_TRUE(b.smb_write(0, 0x4000104C, 0x11223344));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SmbusTransaction x;
      // The address is fixed to this bench's buffer rather than taken from smbus_address as the
      // helpers do.
      x.address = 0xC2;
      x.command = c.steps[i].cmd;
      x.transfer = c.steps[i].transfer;
      x.data[0] = c.steps[i].data;
      b.t += 100 * kUs;
      // The comparison is true for every step but the last.
      EXPECT_EQ(b.buf->transact(x, b.t), i + 1 < c.steps.size()) << "step " << i;
    }
    EXPECT_TRUE(b.has_violation(c.violation)) << b.violations();
    // Nothing was lost, and the next good sequence works.
    u32 v = 0;
    ASSERT_TRUE(b.smb_read(0, 0x4000104C, v));
    EXPECT_EQ(v, 0x11223344u);
    // The following good read must add no violation of its own, so the count stays at the bad
    // step's one.
    EXPECT_EQ(b.buf->violations().size(), 1u) << b.violations();
  }
}

TEST(BufferSmbus, ANewStartInTheMiddleAbandonsTheSequence) {
  Bench b;
  // The sequence stops after the function byte, and a fresh start follows.
  ASSERT_TRUE(b.wbyte(0x8C, 0));
  ASSERT_TRUE(b.wbyte(0x0C, 0x01));
  u32 v = 0;
  ASSERT_TRUE(b.smb_read(0, 0x40000000, v));  // starts over: flagged, then served
  EXPECT_EQ(v, 0x08818086u);
  EXPECT_TRUE(b.has_violation("the rest of the sequence before a new start"));
}

// ---------------------------------------------------------------- reset line

TEST(BufferReset, HeldLineAnswersNothingAndReleaseRestoresDefaults) {
  // Writes, one port's clock enables and a control word are set before the reset. While the line
  // is held, nothing answers yet storage keeps its values; the release then restores defaults.
  Bench b;
  b.wr(0, 0x4000104C, 0xCAFE);
  b.wr(1, 0x40003060, 0xF0000);
  ASSERT_TRUE(b.rc(0, 0, 0, 0, 2));
  b.buf->set_reset_line(true, b.t);
  EXPECT_TRUE(b.buf->in_reset());
  u32 v = 0;
  EXPECT_FALSE(b.smb_read(0, 0x40000000, v));
  EXPECT_FALSE(b.buf->config_read(0, 1, 0x4C, v, b.t));
  EXPECT_FALSE(b.buf->config_write(0, 1, 0x4C, 1, 0xF, b.t));
  EXPECT_EQ(b.buf->peek(0, 1, 0x4C), 0xCAFEu);  // held, not yet cleared
  b.buf->set_reset_line(false, b.t);
  EXPECT_FALSE(b.buf->in_reset());
  EXPECT_EQ(b.rd(0, 0x4000104C), 0u);
  EXPECT_EQ(b.rd(1, 0x40003060), 0u);
  EXPECT_EQ(b.buf->dimm(0, 0).rc_seen, 0u);
  // Two releases: the Bench constructor's and this one.
  EXPECT_EQ(b.buf->releases(), 2u);
  EXPECT_EQ(b.rd(0, 0x40000000), 0x08818086u);
}

// An MB1 answers only from 10 ms after the release; 10 ms minus 1 ns is still refused. The
// transaction is timed at released + after without moving the bench clock, so each case sees the
// same release.
TEST(BufferReset, Mb1AnswersTenMillisecondsAfterTheReleaseMb2AtOnce) {
  struct Case {
    BufferType type;
    Nanos after;
    bool answers;
  } cases[] = {
      {BufferType::MB2, 0, true},
      {BufferType::MB1, 0, false},
      {BufferType::MB1, 5 * kMillisecond + 300 * kUs, false},  // where the type detection reads it
      {BufferType::MB1, 10 * kMillisecond - 1, false},
      {BufferType::MB1, 10 * kMillisecond, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MB" << int(c.type) << " at " << c.after);
    Bench b(with_type(c.type));
    b.buf->set_reset_line(true, b.t);
    b.buf->set_reset_line(false, b.t);
    const Nanos released = b.t;
    SmbusTransaction x;
    x.address = 0xC2;
    x.command = 0x80;  // the start of a read
    x.transfer = SmbusTransfer::WriteByte;
    EXPECT_EQ(b.buf->transact(x, released + c.after), c.answers);
    EXPECT_EQ(b.buf->in_reset_at(released + c.after), !c.answers);
  }
  // A fresh MB1 bench has waited kMb1Ready, so a full read succeeds and returns the MB1
  // identification.
  Bench mb1(with_type(BufferType::MB1));
  u32 v = 0;
  ASSERT_TRUE(mb1.smb_read(0, 0x40000000, v));
  EXPECT_EQ(v, BufferDesc::kMb1Identification);
}

TEST(BufferReset, FaultKeepsTheBufferInReset) {
  BufferDesc d;
  // With this fault, the constructor's release leaves the buffer in reset and is not counted.
  d.faults.held_in_reset = true;
  Bench b(d);
  EXPECT_TRUE(b.buf->in_reset());
  u32 v = 0;
  EXPECT_FALSE(b.smb_read(0, 0x40000000, v));
  EXPECT_EQ(b.buf->releases(), 0u);
}

// ---------------------------------------------------------------- register file

TEST(BufferRegisters, BufferWideRegistersAnswerOnPortZeroOnly) {
  // A buffer-wide register written on port 1 is flagged and lost, while a port register written on
  // port 1 is kept there. Port 0 reads 0 in both cases.
  struct Case {
    u32 word;
    bool buffer_wide;
  } cases[] = {
      {0x10001057, true},  {0x4000104C, true}, {0x400050E4, true}, {0x400070C4, true}, {0x400070B8, true},
      {0x400040C0, true},  {0x400040C4, true}, {0x200070D0, false}, {0x4000307C, false}, {0x40003060, false},
      {0x400040B8, false}, {0x400040F0, false}, {0x40002078, false}, {0x400070E8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    Bench b;
    b.wr(1, c.word, 0x5);
    EXPECT_EQ(b.has_violation("on DDR port 1 (its alias; use port 0)"), c.buffer_wide) << b.violations();
    // Registers are masked to the dword, because peek reads whole dwords.
    const u8 fn = (c.word >> 12) & 0xFF, reg = c.word & 0xFC;
    EXPECT_EQ(b.buf->peek(1, fn, reg), c.buffer_wide ? 0u : 5u);  // the alias write is lost
    EXPECT_EQ(b.buf->peek(0, fn, reg), 0u);
  }
}

TEST(BufferRegisters, TruthRegistersIgnoreWrites) {
  BufferDesc d;
  // The description's values are what these registers return, whatever is written.
  d.lai_status = 0x40;
  d.parity_status = 0xEF;
  d.identification = 0x03858086;
  d.revision = 0x1F;
  Bench b(d);
  b.wr(0, 0x1000105C, 0);
  b.wr(0, 0x10001089, 0xFF);
  // Only the parity byte at 0x89 is fixed; the word at 0x8A is ordinary storage and keeps 0x8000.
  b.wr(0, 0x2000108A, 0x8000);  // the neighbour lanes stay storage
  EXPECT_EQ(b.rd(0, 0x1000105C), 0x40u);
  EXPECT_EQ(b.rd(0, 0x10001089), 0xEFu);
  EXPECT_EQ(b.rd(0, 0x2000108A), 0x8000u);
  EXPECT_EQ(b.rd(1, 0x40000000), 0x03858086u);
  EXPECT_EQ(b.rd(0, 0x10000008), 0x1Fu);
  b.wr(0, 0x40000000, 0);
  EXPECT_TRUE(b.has_violation("identification registers"));
  EXPECT_EQ(b.rd(0, 0x40000000), 0x03858086u);
  // Command-to-data: the setting takes effect at the link's fast reset.
  b.wr(0, 0x100010E8, 0x35);
  EXPECT_EQ(b.rd(0, 0x100010E9), 0u);
  b.buf->link_fast_reset(b.t);
  EXPECT_EQ(b.rd(0, 0x100010E9), 0x35u);
}

// ---------------------------------------------------------------- DRAM ranks and commands

TEST(DramRanks, CommandOrderDecidesWhetherARankIsInitialised) {
  // Port 1, slot 0, rank 1 is the target. The control word goes to rank & ~1, which is rank 0 of
  // the DIMM. Return values are ignored, so a refused command simply changes nothing.
  enum Op { RC, MR0, MR1, MR2, MR3, ZQ, ZQS, DDRRESET, CKEOFF, HOLDRESET };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    bool initialised;
  } cases[] = {
      {"JEDEC order", {RC, MR2, MR3, MR1, MR0, ZQ}, true},
      {"twice", {RC, MR2, MR3, MR1, MR0, ZQ, MR2, MR0}, true},
      {"no control words on a registered DIMM", {MR2, MR3, MR1, MR0, ZQ}, false},
      {"MR3 before MR2", {RC, MR3, MR2, MR1, MR0, ZQ}, false},
      {"MR0 before MR1", {RC, MR2, MR3, MR0, MR1, ZQ}, false},
      {"no ZQ", {RC, MR2, MR3, MR1, MR0}, false},
      {"short ZQ", {RC, MR2, MR3, MR1, MR0, ZQS}, false},
      {"control word in the middle", {RC, MR2, MR3, RC, MR1, MR0, ZQ}, false},
      {"restart after a break", {RC, MR2, MR1, MR2, MR3, MR1, MR0, ZQ}, true},
      {"DDR reset afterwards", {RC, MR2, MR3, MR1, MR0, ZQ, DDRRESET}, false},
      {"DDR reset then again", {RC, MR2, MR3, MR1, MR0, ZQ, DDRRESET, RC, MR2, MR3, MR1, MR0, ZQ}, true},
      {"clock enable off", {RC, CKEOFF, MR2, MR3, MR1, MR0, ZQ}, false},
      {"DRAM held in reset", {RC, HOLDRESET, MR2, MR3, MR1, MR0, ZQ}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    const int port = 1, slot = 0, rank = 1;
    for (Op op : c.ops) {
      switch (op) {
        case RC: b.rc(port, slot, rank & ~1, 2, 5); break;
        case MR0: b.mrs(port, slot, rank, 0, 0x1D70); break;
        case MR1: b.mrs(port, slot, rank, 1, 0x0046); break;
        case MR2: b.mrs(port, slot, rank, 2, 0x0018); break;
        case MR3: b.mrs(port, slot, rank, 3, 0); break;
        case ZQ: b.zq(port, slot, rank); break;
        case ZQS: b.dcal(port, slot, rank, 0, 0x80000004); break;
        case DDRRESET: b.ddr_reset(port); break;
        // Bit 28 is set and left set, so the DRAM stays in reset for the commands that follow.
        case HOLDRESET: b.wr(port, 0x4000307C, 1u << 28); break;
        case CKEOFF:
          // Turning off auto_cke stops dcal from switching the clock back on before each later
          // command.
          b.auto_cke = false;
          b.wr(port, 0x40003060, 0);
          break;
      }
    }
    EXPECT_EQ(b.buf->rank(port, slot * 4 + rank).initialised, c.initialised);
    // Rank 0 received only control words, which never initialise a rank.
    EXPECT_FALSE(b.buf->rank(port, slot * 4 + 0).initialised);  // the other rank got nothing but RC
    EXPECT_TRUE(b.buf->violations().empty()) << b.violations();
  }
}

TEST(DramRanks, ModeRegistersAndControlWordsAreDecodedAsTheDramSeesThem) {
  // Port 0 has a quad-rank DIMM in slot 0; port 1 has dual-rank DIMMs in both slots.
  Bench b({}, {"16g-4rx4-1066-rdimm", nullptr, "4g-2rx4-1333-rdimm", "4g-2rx4-1333-rdimm"});
  ASSERT_TRUE(b.rc(0, 0, 2, 10, 1));   // RC10 = 1 (number bit 3 on bank bit 2)
  ASSERT_TRUE(b.rc(0, 0, 2, 3, 0xA));  // value bits 3:2 on bank bits 1:0
  ASSERT_TRUE(b.mrs(0, 0, 3, 0, 0x1D70));
  ASSERT_TRUE(b.mrs(1, 1, 1, 1, 0x0846));
  EXPECT_EQ(b.buf->dimm(0, 0).rc[10], 1);
  EXPECT_EQ(b.buf->dimm(0, 0).rc[3], 0xA);
  EXPECT_EQ(b.buf->dimm(0, 0).rc_seen, 1u << 10 | 1u << 3);
  EXPECT_EQ(b.buf->rank(0, 3).mr[0], 0x1D70);
  // Chip select 5 is slot 1 * 4 + rank 1.
  EXPECT_EQ(b.buf->rank(1, 5).mr[1], 0x0846);  // slot 1 rank 1 = chip select 5
  EXPECT_TRUE(b.buf->rank(0, 3).exists);       // a quad-rank DIMM
  EXPECT_FALSE(b.buf->rank(1, 2).exists);      // a dual-rank one
  // None of these commands may be counted as reaching a chip select without a DIMM.
  for (const auto& c : b.buf->dram_commands()) EXPECT_FALSE(c.stray) << c.note;
}

TEST(DramRanks, CommandsToChipSelectsWithoutDimmsAreRecorded) {
  // Each case adds one command and checks the newest record, so earlier cases do not affect the
  // result.
  Bench b;  // dual-rank DIMMs in slot 0 of both ports
  struct Case {
    int port, slot, rank;
    u32 opcode;
    bool stray;
  } cases[] = {
      {0, 0, 1, 0x80000003, false},
      {0, 0, 2, 0x80000003, true},   // no rank 2
      {0, 1, 0, 0x80000004, true},   // no DIMM in slot 1
      {0, 0, 0, 0x80000005, false},  // a control word reaches the DIMM through both chip selects
      {1, 1, 0, 0x80000005, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << "." << c.slot << "." << c.rank << " " << std::hex << c.opcode);
    // ZQ commands carry the same address zq() uses.
    b.dcal(c.port, c.slot, c.rank, c.opcode == 0x80000004 ? 0x4000000 : 0, c.opcode);
    ASSERT_FALSE(b.buf->dram_commands().empty());
    EXPECT_EQ(b.buf->dram_commands().back().stray, c.stray);
  }
}

TEST(DramRanks, CkeGlitchAndBusyFaults) {
  struct Case {
    int glitches;
    int attempts_failing;  // of three
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {-1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glitches);
    BufferDesc d;
    d.faults.cke_glitch = c.glitches;
    Bench b(d);
    int failed = 0;
    // The retry stops at the first attempt that succeeds.
    for (int attempt = 0; attempt < 3; ++attempt)
      if (!b.rc(0, 0, 0, 0, 2)) ++failed;
      else break;
    EXPECT_EQ(failed, c.attempts_failing);
  }
  BufferDesc stuck;
  stuck.faults.dcal_busy_stuck = true;
  Bench b(stuck);
  // The 200-poll busy wait runs out, no control word is recorded, and the stuck poll is listed
  // once.
  EXPECT_FALSE(b.rc(0, 0, 0, 0, 2));  // busy never clears: the bounded wait expires
  EXPECT_EQ(b.buf->dimm(0, 0).rc_seen, 0u);
  EXPECT_EQ(b.buf->stuck_polls().count("S0.Br1.Ch1 port 0 DRAM command busy (stuck)"), 1u);
}

// ---------------------------------------------------------------- training state machine

TEST(TrainingFsm, StepPassesOnlyOnAnInitialisedRankWithItsClockOn) {
  // The status has bit 7 for done and the step bit shifted by 3 on a pass. Read DQ/DQS is step 1,
  // receive enable 2, write levelling 4 and write DQ/DQS 8. Receive enable still passes without
  // write termination, while read DQ/DQS does not.
  struct Case {
    const char* name;
    u32 mode;  // without chip select and start
    bool init, cke_on, odt;
    u32 status;  // 0x400040D8 when done
  } cases[] = {
      {"read DQ/DQS", 0x6901, true, true, true, 0x80 | 0x08},
      {"receive enable", 0x7101, true, true, true, 0x80 | 0x10},
      {"write levelling", 0x5901, true, true, true, 0x80 | 0x20},
      {"write levelling, MB1 flag", 0xD901, true, true, true, 0x80 | 0x20},
      {"write DQ/DQS", 0x3901, true, true, true, 0x80 | 0x40},
      {"uninitialised rank", 0x7101, false, true, true, 0x80},
      {"clock enable off", 0x7101, true, false, true, 0x80},
      {"read DQ/DQS without write termination", 0x6901, true, true, false, 0x80},
      {"receive enable without write termination", 0x7101, true, true, false, 0x80 | 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    const int port = 0, slot = 0, rank = 1, cs = slot * 4 + rank;
    if (c.init) b.init_rank(port, slot, rank);
    b.wr(port, 0x40003060, c.cke_on ? 0xF0000 : 0);
    b.wr(port, 0x40004064, c.odt ? 0x21 : 0);
    // The starting values the eyes are placed around: read latency 4, the
    // write-levelling guess of a clock delay of 0 at DDR3-1067.
    b.wr(port, 0x400070E8, 4u << 8);
    const int lane = lane_class(b.buf->port_dimms(port), slot, rank);
    // The write-levelling fields are preset for every strobe: the true WL for write DQ/DQS, and
    // 0x94 for every other step.
    for (int s = 0; s < kTrainingStrobes; ++s)
      b.write_field(port, ScanChain::Port, training_result_field(lane, s, 4),
                    (c.mode & 0x7F00) == 0x3900 ? b.buf->eyes().rank[cs][s].wl : 0x94, 0);
    const u32 mode = (c.mode & ~0xE1u) | cs << 5;
    b.wr(port, 0x400040D0, mode);
    b.wr(port, 0x400040D0, mode | 1);
    // The done bit stays clear until kTrainingTime has passed.
    EXPECT_EQ(b.rd(port, 0x400040D8) & 0x80, 0u);  // not yet
    b.t += MemoryBuffer::kTrainingTime;
    EXPECT_EQ(b.rd(port, 0x400040D8), c.status);
    EXPECT_TRUE(b.buf->violations().empty()) << b.violations();
  }
  // A mode word that names no step, and a state machine that never finishes.
  Bench b;
  // A mode that names no step finishes without a pass and is flagged.
  b.wr(0, 0x400040D0, 0x1235);
  b.t += MemoryBuffer::kTrainingTime;
  EXPECT_EQ(b.rd(0, 0x400040D8), 0x80u);
  EXPECT_TRUE(b.has_violation("no such step"));
  BufferDesc d;
  d.faults.fsm_never_done = true;
  Bench never(d);
  // With the never-done fault, the status stays 0 even 10 s later, and the poll is listed once.
  never.wr(1, 0x400040D0, 0x7101);
  never.t += 10 * kSecond;
  EXPECT_EQ(never.rd(1, 0x400040D8), 0u);
  EXPECT_EQ(never.buf->stuck_polls().count("S0.Br1.Ch1 port 1 0x400040D8 training done (never)"), 1u);
}

// ---------------------------------------------------------------- training field map and eyes

}  // namespace
}  // namespace sim

namespace sillet {
extern const unsigned char kTrainingFieldMap[920];  // the firmware's copy, read by raw offsets below
}

namespace sim {
namespace {

// Little-endian: the byte at the offset is the low byte.
u16 map_u16(int offset) { return static_cast<u16>(sillet::kTrainingFieldMap[offset] | sillet::kTrainingFieldMap[offset + 1] << 8); }

TEST(TrainingFieldMap, FirmwareListAndModelNameTheSameFields) {
  // Layout of the 920-byte list: 20 unused bytes, two class bit fields,
  // four 152-byte class records (clock field, 6 bytes, 18 x 4 results),
  // 18 strobe entries of 16 bytes (four A fields, four B fields).
  const int steps[] = {1, 2, 4, 8};
  // Offsets: records begin at 24 + 152 * c, and the results at record + 8 + 8 * strobe + 2 * k.
  // The strobe entries start at 632 = 24 + 4 * 152 and end at 632 + 18 * 16 = 920. Index k stands
  // for steps 1, 2, 4 and 8.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sillet::kTrainingFieldMap[i], 0) << "byte " << i;
  for (int pair = 0; pair < 2; ++pair) EXPECT_EQ(map_u16(20 + 2 * pair), training_class_bit_field(pair));
  for (int c = 0; c < 4; ++c) {
    const int rec = 24 + 152 * c;
    EXPECT_EQ(map_u16(rec), training_clock_field(c));
    for (int i = 2; i < 8; ++i) EXPECT_EQ(sillet::kTrainingFieldMap[rec + i], 0);
    for (int st = 0; st < 18; ++st)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(map_u16(rec + 8 + 8 * st + 2 * k), training_result_field(c, st, steps[k])) << c << " " << st;
  }
  for (int st = 0; st < 18; ++st)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(map_u16(632 + 16 * st + 2 * k), training_setup_field(st, steps[k], false));
      EXPECT_EQ(map_u16(632 + 16 * st + 8 + 2 * k), training_setup_field(st, steps[k], true));
    }
}

TEST(TrainingFieldMap, EveryFieldHoldsItsValuesAndNoFieldServesTwice) {
  // Fields the pad defaults program by number, and fields zeroed after calibration.
  const std::set<int> taken = {0,   1,   60,  61,  120, 121, 180, 181, 246, 247, 248, 249, 250, 258, 259, 261,
                               264, 273, 274, 275, 276, 283, 284, 285, 286, 287, 346, 347, 406, 407, 466, 467,
                               526, 527, 58,  118, 178, 238, 404, 464, 524, 584};
  std::set<int> seen;
  // Each field must lie in the DDR port chain, avoid the taken fields, be used once, and hold
  // data_bits after its two control bits on both buffer types.
  auto check = [&](int field, int data_bits, const std::string& what) {
    SCOPED_TRACE(what + " field " + std::to_string(field));
    ASSERT_GE(field, 0);
    ASSERT_LT(field, scan_field_count(ScanChain::Port));
    EXPECT_EQ(taken.count(field), 0u);
    EXPECT_TRUE(seen.insert(field).second) << "used twice";
    for (BufferType t : {BufferType::MB1, BufferType::MB2})
      EXPECT_GE(scan_field(ScanChain::Port, t, field).width - 2, data_bits);
  };
  for (int pair = 0; pair < 2; ++pair) check(training_class_bit_field(pair), 2, "class bit");
  for (int c = 0; c < 4; ++c) {
    check(training_clock_field(c), 7, "clock");  // delays 0-127
    for (int st = 0; st < 18; ++st)
      for (int step : {1, 2, 4, 8}) check(training_result_field(c, st, step), 9, "result");  // 0-511
  }
  for (int st = 0; st < 18; ++st)
    for (int step : {1, 2, 4, 8}) {
      check(training_setup_field(st, step, false), 1, "A");
      check(training_setup_field(st, step, true), 1, "B");
    }
  // A class past 3 or a step that is not a power of two gives -1.
  EXPECT_EQ(training_result_field(4, 0, 1), -1);
  EXPECT_EQ(training_result_field(0, 0, 3), -1);
}

TEST(TrainingEyes, ClassesOfAChipSelectFollowTheRankMapping) {
  // Builds a port from the rank count of each slot (0 means empty), with one device width for both
  // slots.
  auto port = [](int r0, int r1, bool x4) {
    PortDimms p;
    p.present = {r0 > 0, r1 > 0};
    p.ranks = {r0, r1};
    p.x4 = {x4, x4};
    return p;
  };
  struct Case {
    const char* name;
    PortDimms p;
    int slot, rank, lane, clock;
  } cases[] = {
      {"DR/DR slot 0 rank 1", port(2, 2, true), 0, 1, 1, 0},
      {"DR/DR slot 1 rank 1", port(2, 2, true), 1, 1, 3, 1},
      {"QR alone rank 3, x4", port(4, 0, true), 0, 3, 3, 2},
      {"QR alone rank 2, x8", port(4, 0, false), 0, 2, 2, 0},
      {"QR/SR slot 0 rank 3 shares class 1", port(4, 1, true), 0, 3, 1, 2},
      {"QR/SR slot 1 rank 0", port(4, 1, true), 1, 0, 2, 1},
      {"QR/QR slot 1 rank 2, x4", port(4, 4, true), 1, 2, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lane_class(c.p, c.slot, c.rank), c.lane);
    EXPECT_EQ(clock_class(c.p, c.slot, c.rank), c.clock);
    // On port 1, the clock field class is flipped to 3 minus the clock class.
    EXPECT_EQ(clock_field_class(1, c.p, c.slot, c.rank), 3 - c.clock);
  }
  // Strobes: 18 on x4, 9 on x8; 8 and 17 only with ECC.
  EXPECT_TRUE(has_strobe(true, true, 17));
  EXPECT_FALSE(has_strobe(true, false, 17));
  EXPECT_FALSE(has_strobe(false, true, 9));
  EXPECT_FALSE(has_strobe(false, false, 8));
  EXPECT_TRUE(has_strobe(false, false, 7));
}

TEST(TrainingEyes, WriteLevellingReportsTheDelayWithinHalfAClockOfTheGuess) {
  struct Case {
    int wl, guess, result;
  } cases[] = {
      {130, 148, 130}, {10, 148, 138},  {300, 148, 172}, {84, 148, 84},
      {212, 148, 84},  {211, 148, 211}, {120, 100, 120}, {0, 64, 0},
  };
  // The result is the delay moved by whole clocks of 128 until it lies 64 below to 63 above the
  // guess. For example, 300 against 148 gives 172, and 10 gives 138. At the edges, 84 is kept and
  // 212 becomes 84.
  for (const Case& c : cases) EXPECT_EQ(write_level_result(c.wl, c.guess), c.result) << c.wl << " " << c.guess;
}

// Eyes placed "inside" hold every starting value the firmware's steps use:
// clock delays 0, 100 and 127; read latency 4 (5 at DDR3-800); the
// write-levelling guesses of those clock delays at every frequency.
TEST(TrainingEyes, InsidePlacementHoldsTheStartingValues) {
  for (u64 seed : {1ull, 2ull, 99ull}) {
    BufferDesc d;
    d.eyes_seed = seed;
    // Each seed is placed for buffer index 5.
    const TrainingEyes e = place_training_eyes(d, 5);
    for (const CommandWindow& w : e.cmd)
      for (int delay : {0, 100, 127}) EXPECT_TRUE(w.contains(delay)) << delay;
    EXPECT_EQ(eye_latency(e, 0, 0x98), 4);
    EXPECT_EQ(eye_latency(e, 1, 0x96), 4);
    EXPECT_EQ(eye_latency(e, 0, 0x92), 5);
    for (const auto& rank : e.rank) {
      int lo = 1000, hi = 0;
      for (const StrobeEye& x : rank) {
        // The clocks 0, 100 - 128 and -1, each plus a guess of 0x94 or 0x80, must all return the
        // true WL unchanged.
        for (int clk : {0, 100 - 128, -1})
          for (int add : {0x94, 0x80}) EXPECT_EQ(write_level_result(x.wl, clk + add), x.wl);
        EXPECT_GT(x.rc, 1);
        EXPECT_GT(x.wl + x.tc, 0);
        lo = std::min(lo, x.rt);
        hi = std::max(hi, x.rt);
      }
      // Exactly one read latency puts every round trip between 100 and 400.
      EXPECT_GT(lo, 100);
      EXPECT_LT(hi, 400);
      // One clock of 128 earlier or later moves the lowest or highest round trip out of the 100 to
      // 400 band, so no other latency fits.
      EXPECT_LE(lo - 128, 100);
      EXPECT_GE(hi + 128, 400);
    }
  }
}

TEST(TrainingEyes, RandomPlacementIsInRangeAndRepeatsWithItsSeed) {
  BufferDesc d;
  d.eyes = EyePlacement::Random;
  d.eyes_seed = 7;
  // The same seed and buffer index give identical eyes. Index 4 or seed 8 must change more than
  // 100 of the write-levelling delays.
  const TrainingEyes a = place_training_eyes(d, 3), b = place_training_eyes(d, 3);
  const TrainingEyes other_buffer = place_training_eyes(d, 4);
  d.eyes_seed = 8;
  const TrainingEyes other_seed = place_training_eyes(d, 3);
  int differ_buffer = 0, differ_seed = 0;
  // All 16 chip selects and every strobe are checked against the random ranges.
  for (int r = 0; r < 16; ++r)
    for (int s = 0; s < kTrainingStrobes; ++s) {
      const StrobeEye& x = a.rank[r][s];
      EXPECT_EQ(x.wl, b.rank[r][s].wl);
      EXPECT_EQ(x.rc, b.rank[r][s].rc);
      EXPECT_EQ(x.rt, b.rank[r][s].rt);
      differ_buffer += x.wl != other_buffer.rank[r][s].wl;
      differ_seed += x.wl != other_seed.rank[r][s].wl;
      EXPECT_TRUE(x.rh >= 12 && x.rh <= 25);
      EXPECT_TRUE(x.wl >= 0 && x.wl <= 500);
      EXPECT_TRUE(x.rt >= 180 && x.rt <= 300);
    }
  EXPECT_GT(differ_buffer, 100);
  EXPECT_GT(differ_seed, 100);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.cmd[i].start, b.cmd[i].start);
    EXPECT_TRUE(a.cmd[i].width >= 40 && a.cmd[i].width <= 70);
  }
  for (int l0 : a.l0) EXPECT_TRUE(l0 >= 3 && l0 <= 6);
}

// The state machine's results from the eyes, driven in band the way the
// firmware drives it: starting values into the fields, start, read back.
TEST(TrainingEyes, StepsPassAndReportFromTheEyes) {
  struct Case {
    const char* name;
    int port, slot, rank;
    u32 mode;
    // The clock class of the chip select gets `clock` and the other classes get `other_clock`; -1
    // leaves the field as reset left it.
    int clock;       // clock delay into the chip select's clock field (-1: leave)
    int other_clock; // into the port's other clock classes (-1: leave)
    int latency;     // 0x400070E8 bits 10:8
    int guess;       // write-levelling fields before the start (-1: the true WL)
    int wl_shift;    // added to the true WL when guess is -1
    bool pass;
    // expected result per strobe from the eye (-1: no result written)
    std::function<int(const StrobeEye&)> result;
  } cases[] = {
      {"read DQ/DQS in the window", 0, 0, 1, 0x6901, 0, -1, 4, 0x94, 0, true, [](const StrobeEye& e) { return e.rc; }},
      {"read DQ/DQS at 127", 1, 0, 0, 0x6901, 127, -1, 4, 0x94, 0, true, [](const StrobeEye& e) { return e.rc; }},
      {"read DQ/DQS outside the window", 0, 0, 0, 0x6901, 64, -1, 4, 0x94, 0, false, nullptr},
      {"port 1 reads the flipped class", 1, 0, 0, 0x6901, -1, 64, 4, 0x94, 0, true, [](const StrobeEye& e) { return e.rc; }},
      {"receive enable at L0", 0, 0, 0, 0x7101, 0, -1, 4, 0x94, 0, true, [](const StrobeEye& e) { return e.rt; }},
      {"receive enable one clock later", 0, 0, 1, 0x7101, 0, -1, 5, 0x94, 0, true, [](const StrobeEye& e) { return e.rt - 128; }},
      {"receive enable three clocks earlier", 0, 0, 0, 0x7101, 0, -1, 1, 0x94, 0, false, nullptr},
      {"write levelling from the guess", 1, 0, 1, 0x5901, 0, -1, 4, 0x94, 0, true, [](const StrobeEye& e) { return e.wl; }},
      {"write levelling, MB1 flag", 0, 0, 0, 0xD901, 0, -1, 4, 0x80, 0, true, [](const StrobeEye& e) { return e.wl; }},
      {"write levelling a clock off", 0, 0, 0, 0x5901, 0, -1, 4, 300, 0, true, [](const StrobeEye& e) { return e.wl + 128; }},
      {"write DQ/DQS on the true WL", 0, 0, 0, 0x3901, 0, -1, 4, -1, 16, true, [](const StrobeEye& e) { return e.wl + e.tc; }},
      {"write DQ/DQS, WL 17 off", 0, 0, 1, 0x3901, 0, -1, 4, -1, -17, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    const int cs = c.slot * 4 + c.rank;
    const PortDimms& d = b.buf->port_dimms(c.port);
    const int lane = lane_class(d, c.slot, c.rank);
    const int clock = clock_field_class(c.port, d, c.slot, c.rank);
    b.init_rank(c.port, c.slot, c.rank);
    for (int k = 0; k < 4; ++k) {
      // The clock class comes from clock_field_class, so on port 1 the flipped class is the one
      // this writes.
      const int v = k == clock ? c.clock : c.other_clock;
      if (v >= 0) b.write_field(c.port, ScanChain::Port, training_clock_field(k), u32(v), 1);
    }
    b.wr(c.port, 0x400070E8, u32(c.latency) << 8);
    // The eyes are indexed by port * 8 + chip select.
    const auto& eyes = b.buf->eyes().rank[c.port * 8 + cs];
    std::array<u32, kTrainingStrobes> before{};
    const u32 kind = c.mode & 0x7F00;
    // The step number follows from the mode kind, in the same order as the status bits.
    const int step = kind == 0x6900 ? 1 : kind == 0x7100 ? 2 : kind == 0x5900 ? 4 : 8;
    for (int s = 0; s < kTrainingStrobes; ++s) {
      // The write-levelling fields always receive the guess. The tested step's own field is preset
      // to 333 so that a field left unwritten can be told apart.
      b.write_field(c.port, ScanChain::Port, training_result_field(lane, s, 4),
                    u32(c.guess >= 0 ? c.guess : eyes[s].wl + c.wl_shift), 0);
      if (step != 4) b.write_field(c.port, ScanChain::Port, training_result_field(lane, s, step), 333, 0);
      before[s] = b.read_field(c.port, ScanChain::Port, training_result_field(lane, s, step));
    }
    const u32 status = b.train(c.port, cs, c.mode);
    // A failing step still reports done (0x80), just without its step bit.
    EXPECT_EQ(status, 0x80u | (c.pass ? u32(step) << 3 : 0u));
    const MemoryBuffer::TrainingRun* run = b.buf->last_training(c.port, cs, step);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->passed, c.pass) << run->note;
    for (int s = 0; s < kTrainingStrobes; ++s) {
      const u32 got = b.read_field(c.port, ScanChain::Port, training_result_field(lane, s, step));
      // Strobes that an x8 DIMM, or one without ECC, lacks are never written, and neither is
      // anything on a failed step.
      if (!c.pass || !has_strobe(d.x4[c.slot], d.ecc[c.slot], s)) {
        EXPECT_EQ(got, before[s]) << "strobe " << s << ": nothing written";
      } else if (step == 1) {  // the read centre with 0 or 1 of noise
        // The read centre may come back one higher than the eye, so both values are accepted.
        EXPECT_TRUE(got == u32(eyes[s].rc) || got == u32(eyes[s].rc + 1)) << "strobe " << s << ": " << got;
      } else {
        EXPECT_EQ(got, u32(c.result(eyes[s]))) << "strobe " << s;
      }
    }
    EXPECT_TRUE(b.buf->violations().empty()) << b.violations();
  }
}

TEST(TrainingEyes, DescriptionPlacesEyesAndTakesThemAway) {
  BufferDesc d;
  d.eye_overrides.l0[0] = 6;
  d.eye_overrides.cmd_start[0] = 40;
  d.eye_overrides.cmd_width[0] = 10;
  RankEyeOverride& r1 = d.eye_overrides.rank[1];
  r1.rt = std::array<int, 18>{};
  r1.rt->fill(250);
  // The entry marks rank 0 of slot 0 on port 0 as having no receive enable eye.
  d.faults.no_eye.push_back({2, 0, 0, 0});  // rank 0 of slot 0 on port 0: no receive enable eye
  Bench b(d), again(d);
  b.init_rank(0, 0, 0);
  b.init_rank(0, 0, 1);
  b.wr(0, 0x400070E8, 6u << 8);
  // Rank 1 at L = L0 = 6 gives its round trip; rank 0 has no eye.
  EXPECT_EQ(b.train(0, 1, 0x7101), 0x90u);
  EXPECT_EQ(b.read_field(0, ScanChain::Port, training_result_field(lane_class(b.buf->port_dimms(0), 0, 1), 3, 2)), 250u);
  EXPECT_EQ(b.train(0, 0, 0x7101), 0x80u);
  EXPECT_EQ(b.buf->last_training(0, 0, 2)->note, "no eye (fault)");
  // The command window 40-49: clock delay 0 is outside it, 45 inside.
  EXPECT_EQ(b.train(0, 0, 0x6901), 0x80u);
  b.write_field(0, ScanChain::Port, training_clock_field(clock_field_class(0, b.buf->port_dimms(0), 0, 0)), 45, 1);
  EXPECT_EQ(b.train(0, 0, 0x6901), 0x88u);
  // The same description, seed and commands give the same results.
  again.init_rank(0, 0, 0);
  again.init_rank(0, 0, 1);
  again.wr(0, 0x400070E8, 6u << 8);
  again.train(0, 1, 0x7101);
  again.train(0, 0, 0x7101);
  again.train(0, 0, 0x6901);
  again.write_field(0, ScanChain::Port, training_clock_field(clock_field_class(0, again.buf->port_dimms(0), 0, 0)), 45, 1);
  EXPECT_EQ(again.train(0, 0, 0x6901), 0x88u);
  EXPECT_EQ(again.buf->last_training(0, 0, 1)->results, b.buf->last_training(0, 0, 1)->results);
}

// ---------------------------------------------------------------- FIFO reset and port configuration

TEST(BufferEngines, FifoResetClearsAfterAMicrosecondUnlessStuck) {
  // The FIFO reset bit 14 must clear within 100 polls unless the fault holds it. Bit 15 stays set,
  // and port 0's register is untouched.
  for (bool stuck : {false, true}) {
    SCOPED_TRACE(stuck);
    BufferDesc d;
    d.faults.fifo_reset_stuck = stuck;
    Bench b(d);
    b.wr(1, 0x2000407C, 1u << 15);  // RCOMP on
    b.wr(1, 0x2000407C, b.rd(1, 0x2000407C) | 1u << 14);
    EXPECT_TRUE(b.rd(1, 0x2000407C) & 1u << 14);  // still running right after
    EXPECT_EQ(b.wait_clear(1, 0x2000407C, 1u << 14, 100), !stuck);
    EXPECT_TRUE(b.rd(1, 0x2000407C) & 1u << 15);
    EXPECT_EQ(b.rd(0, 0x2000407C), 0u);  // the other port is untouched
    EXPECT_EQ(b.buf->stuck_polls().count("S0.Br1.Ch1 port 1 0x2000407C FIFO reset (bit 14 stuck)"), stuck ? 1u : 0u);
  }
}

TEST(BufferEngines, PortConfigurationTruthForTheChecks) {
  Bench b;
  b.wr(0, 0x40003070, 0x00500000 | 1u << 15 | 0x0C30);
  // Bits 19:16 of this value are the clock enables, 0xF.
  b.wr(1, 0x40003060, 0x000F3120);
  b.wr(1, 0x4000307C, 1u << 28);
  EXPECT_TRUE(b.buf->auto_refresh(0));
  EXPECT_FALSE(b.buf->auto_refresh(1));
  EXPECT_EQ(b.buf->clock_enables(1), 0xF);
  EXPECT_TRUE(b.buf->dram_reset(1));
  EXPECT_FALSE(b.buf->dram_reset(0));
  // The register keeps the value exactly as written.
  EXPECT_EQ(b.buf->peek(0, 3, 0x70), 0x00508C30u);
}

// ---------------------------------------------------------------- pad scan chains

TEST(PadScanMap, FieldsLieInsideTheirChainsWithoutOverlap) {
  struct Known {
    BufferType type;
    int field;
    u16 first;
    u8 width;
  } known[] = {
      {BufferType::MB2, 6, 39, 21},  {BufferType::MB1, 6, 48, 16},  {BufferType::MB2, 7, 60, 10},
      {BufferType::MB1, 7, 64, 10},  {BufferType::MB2, 9, 73, 11},  {BufferType::MB1, 9, 78, 10},
      {BufferType::MB2, 20, 227, 12}, {BufferType::MB1, 20, 189, 7}, {BufferType::MB2, 39, 463, 42},
      {BufferType::MB1, 39, 385, 42},
  };
  // Field positions and widths differ between MB1 and MB2.
  for (const Known& k : known) {
    const ScanField f = scan_field(ScanChain::Misc, k.type, k.field);
    EXPECT_EQ(f.first, k.first) << k.field;
    EXPECT_EQ(f.width, k.width) << k.field;
  }
  struct Chain {
    ScanChain chain;
    int fields;
    int length_mb2, length_mb1;
  } chains[] = {{ScanChain::Misc, 42, 519, 441}, {ScanChain::Wide, 81, 644, 622}, {ScanChain::Port, 586, 5769, 5591}};
  for (const Chain& c : chains)
    for (BufferType t : {BufferType::MB1, BufferType::MB2}) {
      SCOPED_TRACE(testing::Message() << scan_chain_name(c.chain) << " MB" << int(t));
      EXPECT_EQ(scan_field_count(c.chain), c.fields);
      const int length = scan_chain_length(c.chain, t);
      EXPECT_EQ(length, t == BufferType::MB2 ? c.length_mb2 : c.length_mb1);
      // Each chain bit records its owning field, so any overlap names both fields, and a field
      // running past the chain stops the check.
      std::vector<int> owner(length, -1);
      for (int f = 0; f < c.fields; ++f) {
        const ScanField s = scan_field(c.chain, t, f);
        EXPECT_GE(s.width, 3) << f;  // two control bits and data
        ASSERT_LE(s.first + s.width, length) << f;
        for (int i = s.first; i < s.first + s.width; ++i) {
          EXPECT_EQ(owner[i], -1) << "fields " << owner[i] << " and " << f << " share bit " << i;
          owner[i] = f;
        }
      }
    }
  // The fields the training steps use hold their values.
  EXPECT_GE(scan_field(ScanChain::Wide, BufferType::MB1, 35).width, 9);
  EXPECT_GE(scan_field(ScanChain::Port, BufferType::MB1, 0).width, 11);
}

// The firmware's misc-chain access through the window (field bit n at lo
// bit 31 - n, hi bit 63 - n; the mode in lo bits 31:30).
struct Window {
  u32 lo = 0, hi = 0;
};
Window window_mask(int width) {
  Window m;
  // Field bit n sits at lo bit 31 - n for n below 32, and at hi bit 63 - n above. Width 11 gives
  // lo 0xFFE00000 and hi 0.
  for (int n = 0; n < width; ++n) (n < 32 ? m.lo : m.hi) |= n < 32 ? 1u << (31 - n) : 1u << (63 - n);
  return m;
}

TEST(PadScan, MiscChainThroughTheSmbusWindow) {
  for (BufferType type : {BufferType::MB2, BufferType::MB1}) {
    SCOPED_TRACE(int(type));
    Bench b(with_type(type));
    const int length = type == BufferType::MB2 ? 519 : 441;
    u32 v = 0;
    // Bit 0 of 0x100070BC enables the misc chain, and the earlier bits are kept.
    ASSERT_TRUE(b.smb_read(0, 0x100070BC, v));
    ASSERT_TRUE(b.smb_write(0, 0x100070BC, v | 1));
    for (int field : {9, 39}) {
      const ScanField f = scan_field(ScanChain::Misc, type, field);
      const Window m = window_mask(f.width);
      // Write: data bits 3 to 5 (and hi bit 35 on the wide field), mode 3.
      const u32 lo = 0x1C000000, hi = field == 39 ? 0x10000000 : 0;
      ASSERT_TRUE(b.smb_write(0, 0x400070B0, (lo & m.lo) | 3u << 30));
      ASSERT_TRUE(b.smb_write(0, 0x400070B4, hi & m.hi));
      // The write names the field's first bit plus 64.
      ASSERT_TRUE(b.smb_write(0, 0x400070B8, 0x40000000 | (f.first + 64)));
      EXPECT_TRUE(b.rd(0, 0x400070B8) & 0x40000000);  // busy for a microsecond
      b.t += 2 * kUs;
      ASSERT_TRUE(b.smb_read(0, 0x400070B8, v));
      EXPECT_EQ(v & 0xC0000000, 0u);
      EXPECT_EQ(b.buf->field_code(ScanChain::Misc, 0, field), 3);
      EXPECT_EQ(b.buf->field_value(ScanChain::Misc, 0, field), (0x38ull | (hi ? 1ull << 35 : 0)));
      // Read it back.
      ASSERT_TRUE(b.smb_write(0, 0x400070B8, 0x80000000 | (length - f.first)));
      b.t += 2 * kUs;
      u32 rlo = 0, rhi = 0;
      ASSERT_TRUE(b.smb_read(0, 0x400070B0, rlo));
      ASSERT_TRUE(b.smb_read(0, 0x400070B4, rhi));
      // Reading back gives the data without the control code, so the masked lo equals the written
      // data bits.
      EXPECT_EQ(rlo & m.lo, lo);  // the control code is not stored
      EXPECT_EQ(rhi & m.hi, hi);
    }
    EXPECT_TRUE(b.buf->violations().empty()) << b.violations();
  }
}

TEST(PadScan, MiscChainWritesMustCoverExactlyOneField) {
  struct Case {
    const char* name;
    bool enable;
    u32 lo, hi, command;
    const char* violation;
  } cases[] = {
      {"chain off", false, 0, 0, 0x40000000 | (73 + 64), "0x100070BC bit 0 clear"},
      {"not a field start", true, 0, 0, 0x40000000 | (74 + 64), "no field starts there"},
      {"data past the field", true, 0x00100000, 0, 0x40000000 | (73 + 64), "beyond its width 11"},
      {"read and write", true, 0, 0, 0xC0000000 | (73 + 64), "read and write at once"},
      {"read outside", true, 0, 0, 0x80000000 | 600, "outside the chain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    if (c.enable) ASSERT_TRUE(b.smb_write(0, 0x100070BC, 1));
    ASSERT_TRUE(b.smb_write(0, 0x400070B0, c.lo));
    ASSERT_TRUE(b.smb_write(0, 0x400070B4, c.hi));
    ASSERT_TRUE(b.smb_write(0, 0x400070B8, c.command));
    EXPECT_TRUE(b.has_violation(c.violation)) << b.violations();
    // Every refused command must leave all misc chain bits at 0.
    for (u8 bit : b.buf->chain(ScanChain::Misc)) ASSERT_EQ(bit, 0);  // nothing written
    u32 v = 0;
    ASSERT_TRUE(b.smb_read(0, 0x400070B8, v));
    EXPECT_EQ(v & 0xC0000000, 0u);  // a refused command leaves the engine idle
  }
}

TEST(PadScan, InbandChainsByFieldPosition) {
  Bench b;
  const int wide = 644, port = 5769;
  auto write_field = [&](int p, u32 cmd_word, u32 data_word, int length, ScanChain chain, int field, u32 value, int mode) {
    (void)length;
    const ScanField f = scan_field(chain, BufferType::MB2, field);
    EXPECT_TRUE(b.wait_clear(p, cmd_word, 0xC0000000));
    b.wr(p, data_word, (value & ((1u << (f.width - 2)) - 1)) | u32(mode + 2) << (f.width - 2));
    b.wr(p, cmd_word, 0x40000000 | (f.first + f.width - 1));
    EXPECT_TRUE(b.wait_clear(p, cmd_word, 0x40000000));
  };
  auto read_field = [&](int p, u32 cmd_word, u32 data_word, int length, ScanChain chain, int field) {
    const ScanField f = scan_field(chain, BufferType::MB2, field);
    EXPECT_TRUE(b.wait_clear(p, cmd_word, 0xC0000000));
    b.wr(p, cmd_word, 0x80000000 | (length - f.first - f.width));
    EXPECT_TRUE(b.wait_clear(p, cmd_word, 0x80000000));
    return b.rd(p, data_word) & ((1u << (f.width - 2)) - 1);
  };
  // Field 35 of the wide chain is written with mode 1, and field 58 of the port chain separately
  // on ports 1 and 0. The reads show that each port keeps its own port chain.
  write_field(0, 0x400040C0, 0x400040C4, wide, ScanChain::Wide, 35, 0x3E, 1);
  write_field(1, 0x400040B8, 0x400040BC, port, ScanChain::Port, 58, 400, 0);
  write_field(0, 0x400040B8, 0x400040BC, port, ScanChain::Port, 58, 25, 0);
  EXPECT_EQ(read_field(0, 0x400040C0, 0x400040C4, wide, ScanChain::Wide, 35), 0x3Eu);
  EXPECT_EQ(read_field(1, 0x400040B8, 0x400040BC, port, ScanChain::Port, 58), 400u);
  EXPECT_EQ(read_field(0, 0x400040B8, 0x400040BC, port, ScanChain::Port, 58), 25u);
  // The stored code is mode + 2: 3 for mode 1 and 2 for mode 0.
  EXPECT_EQ(b.buf->field_code(ScanChain::Wide, 0, 35), 3);
  EXPECT_EQ(b.buf->field_code(ScanChain::Port, 1, 58), 2);
  EXPECT_TRUE(b.buf->violations().empty()) << b.violations();
  // A position that names no field, and data wider than the field.
  b.wr(0, 0x400040B8, 0x40000000 | 12);
  EXPECT_TRUE(b.has_violation("DDR port scan write at position 12: no field ends there"));
  b.t += 2 * kUs;
  b.wr(0, 0x400040BC, 1u << 20);
  // The data bit 20 set just before lies past field 0's 11 bits.
  b.wr(0, 0x400040B8, 0x40000000 | 10);  // field 0 ends at bit 10
  EXPECT_TRUE(b.has_violation("wider than its 11 bits"));
}

TEST(PadScan, ClampComparatorFollowsTheCodeOfField35) {
  struct Case {
    int threshold;
    int code;
    bool sense;  // field 39 bit 5
  } cases[] = {{4, 0, true}, {4, 3, true}, {4, 4, false}, {4, 7, false}, {8, 7, true}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " code " << c.code);
    BufferDesc d;
    d.clamp_threshold = static_cast<u8>(c.threshold);
    Bench b(d);
    const ScanField code = scan_field(ScanChain::Wide, BufferType::MB2, 35);
    const ScanField sense = scan_field(ScanChain::Wide, BufferType::MB2, 39);
    // The code starts at data bit 4, and 3 in the top two bits is mode 1.
    b.wr(0, 0x400040C4, u32(c.code) << 4 | 3u << (code.width - 2));  // mode 1
    b.wr(0, 0x400040C0, 0x40000000 | (code.first + code.width - 1));
    ASSERT_TRUE(b.wait_clear(0, 0x400040C0, 0xC0000000));
    // The read position is 644 - first - width, with 644 the MB2 length of the wide chain.
    b.wr(0, 0x400040C0, 0x80000000 | (644 - sense.first - sense.width));
    ASSERT_TRUE(b.wait_clear(0, 0x400040C0, 0xC0000000));
    EXPECT_EQ((b.rd(0, 0x400040C4) >> 5) & 1, c.sense ? 1u : 0u);
  }
}

TEST(PadScan, WedgedEngineNeverCompletesAndNamesThePoll) {
  BufferDesc d;
  d.faults.scan_wedged = true;
  Bench b(d);
  ASSERT_TRUE(b.smb_write(0, 0x100070BC, 1));
  ASSERT_TRUE(b.smb_write(0, 0x400070B8, 0x80000000 | 100));
  u32 v = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(b.smb_read(0, 0x400070B8, v));
    ASSERT_TRUE(v & 0x80000000);
  }
  // Every poll of the wedged engine is counted: 20 over SMBus, and 50 in band from the bounded
  // wait.
  EXPECT_EQ(b.buf->stuck_polls().at("S0.Br1.Ch1 0x400070B8 misc scan command (engine wedged)"), 20u);
  b.wr(0, 0x400040C0, 0x80000000 | 1);
  EXPECT_FALSE(b.wait_clear(0, 0x400040C0, 0x80000000, 50));
  EXPECT_EQ(b.buf->stuck_polls().at("S0.Br1.Ch1 0x400040C0 buffer-wide scan command (engine wedged)"), 50u);
}

// ---------------------------------------------------------------- description and board

std::string platform_text(const std::string& memory) {
  // A minimal description with two sockets; the memory object is inserted as given.
  return R"({"name": "buf", "timing": {"access_ns": 100, "time_limit_s": 60},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [{"socket": 0}, {"socket": 1}],
    "memory": )" + memory + "}";
}
Platform buf_platform(const std::string& memory) {
  // The path only gives the file name that errors begin with, such as "buf.json:".
  return parse_platform(platform_text(memory), (fs::path(SIM_PLATFORMS) / "buf.json").string());
}

TEST(BufferDescription, KeysFromAllToOneBuffer) {
  const Platform p = buf_platform(R"({"dimm": "4g-2rx4-1333-rdimm", "buffers": {
      "all": {"type": "MB2"},
      "socket1.branch0": {"type": "MB1", "faults": {"cke_glitch": "always"}},
      "socket0.branch1.smi1": {"identification": "0x08818087", "lai_status": "0x40",
                               "faults": {"scan_wedged": true, "fifo_reset_stuck": true}},
      "socket1": {"present": false, "eyes": "random", "clamp_threshold": 8}}})");
  const BufferDescs& b = p.memory.buffers;
  // Buffers are indexed by (socket * 2 + branch) * 2 + smi. Narrower keys override "all", and
  // "always" is read as -1.
  EXPECT_EQ(b[(1 * 2 + 0) * 2 + 1].type, BufferType::MB1);
  EXPECT_EQ(b[(1 * 2 + 0) * 2 + 1].faults.cke_glitch, -1);
  EXPECT_EQ(b[(1 * 2 + 1) * 2 + 0].type, BufferType::MB2);
  EXPECT_EQ(b[(1 * 2 + 1) * 2 + 0].present, std::optional<bool>(false));
  EXPECT_EQ(b[(1 * 2 + 1) * 2 + 0].eyes, EyePlacement::Random);
  EXPECT_EQ(b[(1 * 2 + 1) * 2 + 0].clamp_threshold, 8);
  // Buffers no key sets keep the default clamp threshold of 4.
  EXPECT_EQ(b[0].clamp_threshold, 4);
  const BufferDesc& one = b[(0 * 2 + 1) * 2 + 1];
  EXPECT_EQ(one.identification_word(), 0x08818087u);
  EXPECT_EQ(one.lai_status, 0x40);
  EXPECT_TRUE(one.faults.scan_wedged && one.faults.fifo_reset_stuck);
  EXPECT_FALSE(b[(0 * 2 + 1) * 2 + 0].faults.scan_wedged);
}

TEST(BufferDescription, BadEntriesNameFileAndEntry) {
  struct Case {
    const char* buffers;
    const char* error;
  } cases[] = {
      {R"([1])", "buf.json: memory.buffers: expected an object of buffers"},
      {R"({"socket4": {}})", "memory.buffers.socket4: \"socket4\": socket is 0 to 3"},
      {R"({"slot0": {}})", "memory.buffers.slot0: \"slot0\" is not one of socketN, branchN, smiN"},
      {R"({"all": {"kind": "MB1"}})", "memory.buffers.all: unknown key \"kind\""},
      {R"({"branch0": {"type": "MB3"}})", "memory.buffers.branch0.type: expected \"MB1\" or \"MB2\""},
      {R"({"socket0.branch0.smi1": {"type": "MB1"}})", "memory.buffers.socket0.branch0.smi1.type: the buffer type is a branch's"},
      {R"({"socket0": {}, "branch1": {}})", "names buffers that \"branch1\" names too"},
      {R"({"all": {"revision": "0x100"}})", "memory.buffers.all.revision: value out of range"},
      {R"({"all": {"faults": {"wedged": true}}})", "memory.buffers.all.faults: unknown key \"wedged\""},
      {R"({"all": {"faults": {"cke_glitch": "often"}}})", "memory.buffers.all.faults.cke_glitch"},
      {R"({"all": {"eyes": "centre"}})", "memory.buffers.all.eyes: expected \"inside\""},
      {R"({"all": {"clamp_threshold": 9}})", "memory.buffers.all.clamp_threshold: value out of range"},
  };
  // Every entry must be refused with a PlatformError whose message contains the expected text.
  for (const Case& c : cases) {
    try {
      buf_platform(std::string(R"({"buffers": )") + c.buffers + "}");
      ADD_FAILURE() << "accepted: " << c.buffers;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what() << "\nwanted: " << c.error;
    }
  }
}

TEST(BufferBoard, ResetLinesFollowBoardRegister22) {
  Machine m(buf_platform(R"({"slots": {"socket0.branch0": "4g-2rx4-1333-rdimm", "socket1.branch1": "4g-2rx4-1333-rdimm"},
      "buffers": {"socket1.branch1": {"type": "MB1"}}})"));
  const MemorySystem& mem = m.memory();
  ASSERT_NE(mem.buffer(0, 0, 0), nullptr);
  ASSERT_NE(mem.buffer(0, 0, 1), nullptr);
  // A branch without DIMMs has no buffers.
  EXPECT_EQ(mem.buffer(0, 1, 0), nullptr);  // no DIMMs on the branch
  EXPECT_EQ(mem.segment(0, 0).slave(0xC2), mem.buffer(0, 0, 1));
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(mem.buffer(0, 0, c)->in_reset());  // power-on: held
  // Writes board register 0x22 through index port 0xE0 and data port 0xE4, holding the index/data
  // semaphore.
  auto board = [&](u8 value) {
    WithIndexDataSemaphore(m, [&] {
      m.io_write(0, 0xE0, 1, 0x22);
      m.io_write(0, 0xE4, 1, value);
    });
  };
  // Bit 0 releases both channels of socket 0 branch 0; bit 3 releases socket 1 branch 1.
  board(0x01);  // socket 0 branch 0 released
  EXPECT_FALSE(mem.buffer(0, 0, 0)->in_reset());
  board(0x01);  // writing the same level again releases nothing
  // Only a change of level counts as a release, so the repeated write leaves the count at 1.
  EXPECT_EQ(mem.buffer(0, 0, 0)->releases(), 1u);
  EXPECT_FALSE(mem.buffer(0, 0, 1)->in_reset());
  EXPECT_TRUE(mem.buffer(1, 1, 0)->in_reset());
  board(0x01 | 0x08);  // socket 1 branch 1 (MB1): released, not ready for 10 ms
  EXPECT_TRUE(mem.buffer(1, 1, 0)->in_reset());
  // The MB1 is seen out of reset only after 10 ms have passed and another access has been made.
  m.advance(0, 10 * kMillisecond);
  m.io_read(0, 0xE0, 1);
  EXPECT_FALSE(mem.buffer(1, 1, 0)->in_reset());
  board(0x08);  // socket 0 branch 0 held again
  EXPECT_TRUE(mem.buffer(0, 0, 0)->in_reset());
  EXPECT_EQ(mem.buffer(0, 0, 0)->releases(), 1u);
  EXPECT_TRUE(NoViolations(m));
}

}  // namespace
}  // namespace sim
