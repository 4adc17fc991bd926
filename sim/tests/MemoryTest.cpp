// DIMMs, SPD images and the SMBus: the shipped SPD files, the memory
// description, and the processor SMBus engine driven through its registers.
#include <gtest/gtest.h>

#include <filesystem>

#include "Checks.h"
#include "model/Machine.h"
#include "model/devices/Chipset.h"
#include "model/memory/MemorySystem.h"
#include "model/memory/SpdDecode.h"
#include "model/memory/SpdImage.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
// Directory holding the shipped .spd images that the file and decode tests below load.
const std::string kDimms = std::string(SIM_PLATFORMS) + "/dimms";

// The JEDEC DDR3 SPD CRC, written here independently of the model.
u16 independent_crc(const SpdBytes& b) {
  // Bit 7 of byte 0 picks the CRC coverage: set means bytes 0 to 116, clear means bytes 0 to 125.
  // kDimmA starts with 0x92, so 117 bytes are summed; kDimmB starts with 0x11, so 126 are.
  const int n = (b[0] & 0x80) ? 117 : 126;
  unsigned crc = 0;
  for (int i = 0; i < n; ++i) {
    crc ^= unsigned(b[i]) << 8;
    // Each byte enters the top of a 16-bit register MSB first. When bit 15 carries out, the
    // polynomial 0x1021 is XORed in, and the mask keeps the register to 16 bits because unsigned
    // is wider.
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  // Callers compare this with the value the image stores at bytes 126 and 127, low byte first:
  // kDimmA holds 0xBF then 0x7C there, read as 0x7CBF.
  return static_cast<u16>(crc);
}

// DIMMs A and B as published: (offset, bytes) runs; everything else is 0.
struct Run {
  // First byte of the run within the 256-byte image.
  int offset;
  // Bytes copied in order from offset onwards.
  std::vector<u8> bytes;
};
// Builds a full image over a zeroed array, so any byte that no run names stays 0. Where runs
// overlap, a later run overwrites an earlier one.
SpdBytes image(const std::vector<Run>& runs) {
  SpdBytes b{};
  for (const Run& r : runs)
    for (size_t i = 0; i < r.bytes.size(); ++i) b[r.offset + i] = r.bytes[i];
  return b;
}
// Copies the characters without the terminating NUL. Both part-number strings are 18 characters
// long, filling bytes 128 to 145 just before the run at 146.
std::vector<u8> text(const char* s) { return std::vector<u8>(s, s + std::strlen(s)); }

// Expected content of the DIMM A file, compared byte for byte with what load_spd_file returns; the
// last two bytes of the run at 112 are its stored CRC.
const SpdBytes kDimmA = image({
    {0, {0x92, 0x10, 0x0B, 0x01, 0x02, 0x12, 0x00, 0x08, 0x0B, 0x52, 0x01, 0x08, 0x0C, 0x00, 0x3C, 0x00}},
    {16, {0x69, 0x78, 0x69, 0x30, 0x69, 0x11, 0x20, 0x89, 0x70, 0x03, 0x3C, 0x3C, 0x00, 0xF0, 0x83, 0x01}},
    {32, {0x80, 0x00}},
    {60, {0x0F, 0x11, 0x04, 0x09, 0x00, 0x80, 0x7A, 0x31, 0x00}},
    {112, {0, 0, 0, 0, 0, 0x80, 0x4F, 0x01, 0x10, 0x24, 0x12, 0x34, 0x56, 0x78, 0xBF, 0x7C}},
    {128, text("MDA-4G2R4-1333R-A ")},
    {146, {0x00, 0x01, 0x80, 0x4F}},
});
// Expected content of the DIMM B file, laid out like kDimmA; its run at 112 ends with its own CRC
// bytes.
const SpdBytes kDimmB = image({
    {0, {0x11, 0x11, 0x0B, 0x01, 0x03, 0x1A, 0x02, 0x08, 0x0B, 0x52, 0x01, 0x08, 0x0F, 0x00, 0x1E, 0x00}},
    {16, {0x69, 0x78, 0x69, 0x3C, 0x69, 0x11, 0x2C, 0x95, 0x00, 0x05, 0x3C, 0x3C, 0x01, 0x2C, 0x83, 0x05}},
    {32, {0x80, 0x00}},
    {60, {0x0F, 0x11, 0x04, 0x09, 0x80, 0x80, 0x7A, 0x31, 0x00}},
    {112, {0, 0, 0, 0, 0, 0x80, 0x4F, 0x01, 0x11, 0x08, 0x9A, 0xBC, 0xDE, 0xF0, 0x2A, 0x94}},
    {128, text("MDB-8G2R4L-1066R-B")},
    {146, {0x00, 0x01, 0x80, 0x4F}},
});

// The files must equal the tables exactly, and the model's spd_crc must agree with the independent
// routine on both. A wrong table, a wrong file or a wrong model CRC each fails here.
TEST(SpdFiles, DimmsAAndBHoldThePublishedBytesAndCrcs) {
  const SpdBytes a = load_spd_file(kDimms + "/4g-2rx4-1333-rdimm.spd");
  const SpdBytes b = load_spd_file(kDimms + "/8g-2rx4l-1066-rdimm.spd");
  EXPECT_EQ(a, kDimmA);
  EXPECT_EQ(b, kDimmB);
  EXPECT_EQ(independent_crc(a), 0x7CBF);
  EXPECT_EQ(independent_crc(b), 0x942A);
  EXPECT_EQ(spd_crc(a), 0x7CBF);
  EXPECT_EQ(spd_crc(b), 0x942A);
}

// Walks every .spd file in the directory rather than a fixed list, so a newly added image is
// checked too: its stored CRC must match the computed one, and formatting then parsing must give
// back the same bytes.
TEST(SpdFiles, EveryShippedImageCarriesItsCrc) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kDimms)) {
    if (entry.path().extension() != ".spd") continue;
    ++files;
    const SpdBytes b = load_spd_file(entry.path().string());
    EXPECT_EQ(spd_stored_crc(b), independent_crc(b)) << entry.path();
    EXPECT_EQ(parse_spd_text(format_spd(b), "round trip"), b) << entry.path();
  }
  // Guards against a missing or wrong directory, which would let the loop pass with no files at
  // all.
  EXPECT_GE(files, 5);
}

TEST(SpdFiles, BadTextNamesFileAndLine) {
  const std::string full = format_spd(kDimmA);
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"# only a comment\n", "t.spd:1: byte 0 (0x00) is missing"},
      {full + "0F0: 00\n", "t.spd:17: byte 240 given twice"},
      {"zz: 00\n", "t.spd:1: expected an offset in hex"},
      {"100: 00\n", "t.spd:1: offset 100 is past byte 255"},
      {"000: 0G\n", "t.spd:1: \"0G\" is not a byte"},
      {"000: 123\n", "t.spd:1: \"123\" is not a byte"},
      {"0FF: 00 00\n", "t.spd:1: more than 256 bytes"},
      {"000:\n", "t.spd:1: an offset without bytes"},
  };
  // Each text must be refused; only a substring of the message is matched, so the text around it
  // may change.
  for (const Case& c : cases) {
    try {
      parse_spd_text(c.text, "t.spd");
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 40);
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what() << "\nwanted: " << c.error;
    }
  }
}

// Every shipped image must decode to the listed organisation and times. Times are compared in
// units of 1/8 ns and also checked in picoseconds.
TEST(SpdDecode, OrganisationAndTimesOfTheShippedDimms) {
  struct Case {
    const char* file;
    u32 size_mb, ranks, width, rows, columns;
    u32 tck, taa, trcd, trp, tras, trc, trfc, twr, twtr, trtp, tfaw;  // in 1/8 ns
    u16 cas;
  } cases[] = {
      {"4g-2rx4-1333-rdimm", 4096, 2, 4, 14, 11, 12, 105, 105, 105, 0x120, 0x189, 0x370, 120, 60, 60, 240, 0x3C},
      {"8g-2rx4l-1066-rdimm", 8192, 2, 4, 15, 11, 15, 105, 105, 105, 0x12C, 0x195, 0x500, 120, 60, 60, 300, 0x1E},
      {"2g-1rx8-1333-rdimm", 2048, 1, 8, 15, 10, 12, 105, 105, 105, 0x120, 0x189, 0x500, 120, 60, 60, 240, 0x3C},
      {"16g-4rx4-1066-rdimm", 16384, 4, 4, 15, 11, 15, 105, 105, 105, 0x12C, 0x195, 0x500, 120, 60, 60, 300, 0x1E},
      {"512m-1rx8-1333-rdimm", 512, 1, 8, 13, 10, 12, 105, 105, 105, 0x120, 0x189, 0x2D0, 120, 60, 60, 240, 0x3C},
      // The 1/16 ns twin of A: every byte doubled, the same times.
      {"4g-2rx4-1333-rdimm-mtb16", 4096, 2, 4, 14, 11, 12, 105, 105, 105, 0x120, 0x189, 0x370, 120, 60, 60, 240,
       0x3C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const SpdDecoded d = decode_spd(load_spd_file(kDimms + "/" + c.file + ".spd"));
    EXPECT_EQ(d.size_mb, c.size_mb);
    EXPECT_EQ(d.ranks, c.ranks);
    EXPECT_EQ(d.device_width, c.width);
    EXPECT_EQ(d.rows, c.rows);
    EXPECT_EQ(d.columns, c.columns);
    EXPECT_EQ(d.tck_min.mtb, c.tck);
    EXPECT_EQ(d.taa.mtb, c.taa);
    EXPECT_EQ(d.trcd.mtb, c.trcd);
    EXPECT_EQ(d.trp.mtb, c.trp);
    EXPECT_EQ(d.tras.mtb, c.tras);
    EXPECT_EQ(d.trc.mtb, c.trc);
    EXPECT_EQ(d.trfc.mtb, c.trfc);
    EXPECT_EQ(d.twr.mtb, c.twr);
    EXPECT_EQ(d.twtr.mtb, c.twtr);
    EXPECT_EQ(d.trtp.mtb, c.trtp);
    EXPECT_EQ(d.tfaw.mtb, c.tfaw);
    // 1/8 ns is 125 ps, so for example a tck of 12 must decode to 1500 ps.
    EXPECT_EQ(d.tck_min.ps, c.tck * 125);
    EXPECT_EQ(d.cas_mask, c.cas);
  }
  // Odd MTB values at 1/16 ns round up to the next 1/8 ns; the fine
  // correction (byte 34, signed, in 2.5 ps for byte 9 = 0x52) is applied.
  SpdBytes odd = load_spd_file(kDimms + "/4g-2rx4-1333-rdimm-mtb16.spd");
  // 211/16 ns is 13187.5 ps, expected as 13188 ps; in 1/8 ns units 211/2 = 105.5, which rounds up
  // to 106.
  odd[16] = 0xD3;                     // 211/16 ns = 13.1875 ns
  odd[34] = static_cast<u8>(-10);     // tCKmin 1.5 ns - 25 ps
  // The correction of -10 steps of 2.5 ps takes 25 ps off 1500, giving 1475 ps; 1475/125 = 11.8,
  // which rounds up to 12 eighths of a ns.
  const SpdDecoded d = decode_spd(odd);
  EXPECT_EQ(d.taa.ps, 13188u);
  EXPECT_EQ(d.taa.mtb, 106u);
  EXPECT_EQ(d.tck_min.ps, 1475u);
  EXPECT_EQ(d.tck_min.mtb, 12u);
  // CL support is read from A's decoded CAS mask: 9 is in it and 10 is not.
  EXPECT_TRUE(spd_supports_cl(decode_spd(kDimmA), 9));
  EXPECT_FALSE(spd_supports_cl(decode_spd(kDimmA), 10));
}

// ---------------------------------------------------------------- description

std::string platform_text(const std::string& memory, int sockets = 2) {
  // Minimal platform JSON with one processor model and the requested number of sockets. The memory
  // argument is pasted in as a raw JSON value, so callers can pass an object or a deliberately
  // wrong value.
  std::string t = R"({"name": "mem", "timing": {"access_ns": 100, "time_limit_s": 600},
    "processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}}, "sockets": [)";
  // A comma goes only before the second and later socket objects.
  for (int s = 0; s < sockets; ++s) t += (s ? "," : "") + std::string("{\"socket\": ") + std::to_string(s) + "}";
  return t + "], \"memory\": " + memory + "}";
}
// Parses the text as if it were read from mem.json in the platforms directory, which is why every
// expected error below begins with "mem.json".
Platform mem_platform(const std::string& memory, int sockets = 2) {
  return parse_platform(platform_text(memory, sockets), (fs::path(SIM_PLATFORMS) / "mem.json").string());
}

// Narrower slot keys override broader ones: socket1 empties that socket, then row 1 and a fully
// named slot put DIMMs back into two of its positions.
TEST(MemoryDescription, DefaultFillsEverySlotAndKeysNarrowIt) {
  const Platform p = mem_platform(R"({"dimm": "4g-2rx4-1333-rdimm", "slots": {
      "socket1": "empty",
      "socket1.branch0.row1": "8g-2rx4l-1066-rdimm",
      "socket1.branch0.smi1.ddr1.slot0": {"dimm": "2g-1rx8-1333-rdimm"},
      "socket0.branch1.smi0.ddr0.slot0": {"spd": {"3": "0x02"}},
      "socket0.branch1.smi1.ddr0.slot0": {"corrupt": {"20": "0x70"}, "faults": {"nack": {"byte": 2, "times": 2}}},
      "branch1.slot1": "empty"}})");
  const MemoryDesc& m = p.memory;
  // Shorthand taking socket, branch, SMI channel, DDR channel and slot.
  auto at = [&](int s, int b, int c, int d, int l) -> const DimmDesc& { return m.at(SlotId{s, b, c, d, l}); };
  EXPECT_EQ(at(0, 0, 0, 0, 0).type, "4g-2rx4-1333-rdimm");
  EXPECT_EQ(at(0, 0, 0, 0, 0).spd, kDimmA);
  EXPECT_FALSE(at(1, 1, 0, 0, 0).present);
  EXPECT_EQ(at(1, 0, 0, 1, 0).type, "8g-2rx4l-1066-rdimm");  // row 1 = DDR 1 slot 0, both SMI channels
  EXPECT_EQ(at(1, 0, 1, 1, 0).type, "2g-1rx8-1333-rdimm");   // the mismatched partner
  EXPECT_FALSE(at(0, 1, 0, 0, 1).present);
  EXPECT_FALSE(at(1, 0, 0, 1, 1).present);
  // Start from 64 filled slots. Socket 1 loses its sixteen and row 1 refills two of them.
  // branch1.slot1 empties four slots per socket across four sockets; socket 1's four are already
  // empty, so twelve more go.
  EXPECT_EQ(m.populated(), 64 - 16 + 2 - 12);
  // An override keeps the CRC right, a corruption does not.
  const DimmDesc& udimm = at(0, 1, 0, 0, 0);
  // Byte 3 takes the overridden value and the stored CRC is recomputed, so the two still match.
  EXPECT_EQ(udimm.spd[3], 0x02);
  EXPECT_EQ(spd_stored_crc(udimm.spd), independent_crc(udimm.spd));
  const DimmDesc& bad = at(0, 1, 1, 0, 0);
  EXPECT_EQ(bad.spd[20], 0x70);
  // A corruption changes the byte but leaves the stored CRC, so the two differ. The same slot also
  // carries a NACK fault on byte 2 for two tries and flags byte 20 as corrupted.
  EXPECT_NE(spd_stored_crc(bad.spd), independent_crc(bad.spd));
  EXPECT_EQ(bad.faults.nack_byte, 2);
  EXPECT_EQ(bad.faults.nack_times, 2);
  EXPECT_TRUE(bad.corrupted[20]);
}

// Each bad memory entry must be refused with the file name and the dotted path of the offending
// key in the message.
TEST(MemoryDescription, BadEntriesNameFileAndEntry) {
  struct Case {
    const char* memory;
    const char* error;
  } cases[] = {
      {R"({"dimm": "no-such-dimm"})", "mem.json: memory.dimm: unknown DIMM type \"no-such-dimm\""},
      {R"({"dimm": 3})", "mem.json: memory.dimm: expected a DIMM type name"},
      {R"({"dimms": "x"})", "mem.json: memory: unknown key \"dimms\""},
      {R"({"slots": {"socket4": "empty"}})", "memory.slots.socket4: \"socket4\": socket is 0 to 3"},
      {R"({"slots": {"sockt0": "empty"}})", "memory.slots.sockt0: \"sockt0\" is not one of"},
      {R"({"slots": {"row1.ddr0": "empty"}})", "memory.slots.row1.ddr0: \"row\" names a DDR channel and a slot"},
      {R"({"slots": {"socket0": "empty", "branch1": "4g-2rx4-1333-rdimm"}})", "names slots that \"branch1\" names too"},
      {R"({"slots": {"socket0.branch0": {"faults": {"silent": true}}}})",
       "memory.slots.socket0.branch0: no DIMM is installed"},
      {R"({"dimm": "4g-2rx4-1333-rdimm", "slots": {"socket0": {"faults": {"nack": {"times": 1}}}}})",
       "memory.slots.socket0.faults.nack: missing \"byte\""},
      {R"({"dimm": "4g-2rx4-1333-rdimm", "slots": {"socket0": {"faults": {"write_protect": "maybe"}}}})",
       "memory.slots.socket0.faults.write_protect: expected"},
      {R"({"dimm": "4g-2rx4-1333-rdimm", "slots": {"socket0": {"spd": {"256": 1}}}})",
       "memory.slots.socket0.spd.256: value out of range"},
      {R"({"dimm": "4g-2rx4-1333-rdimm", "slots": {"socket0.branch0.smi0.ddr0.slot0": {"faults": {"reads_from": "socket0"}}}})",
       "reads_from: expected a slot named in full"},
      {R"({"slots": {"socket0.branch0.smi0.ddr0.slot0": {"dimm": "4g-2rx4-1333-rdimm", "faults": {"reads_from": "socket0.branch1.smi0.ddr0.slot0"}}}})",
       "reads from socket0.branch1.smi0.ddr0.slot0, which has no DIMM"},
      {R"({"spd_bus": "nobody"})", "memory.spd_bus: expected \"firmware\" or \"bmc\""},
  };
  for (const Case& c : cases) {
    try {
      mem_platform(c.memory);
      ADD_FAILURE() << "accepted: " << c.memory;
    } catch (const PlatformError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what() << "\nwanted: " << c.error;
    }
  }
}

// The shipped default platform fills all 64 slots with DIMM A and leaves the SPD bus to the
// firmware.
TEST(MemoryDescription, DefaultPlatformIsFullyPopulatedWithDimmA) {
  const Platform p = load_platform(default_platform_path());
  EXPECT_EQ(p.memory.populated(), 64);
  for (const DimmDesc& d : p.memory.slots) EXPECT_EQ(d.spd, kDimmA);
  EXPECT_FALSE(p.memory.bmc_owns_spd_bus);
}

// ---------------------------------------------------------------- SMBus engine

constexpr u32 kWindow = 0xFEB20000;
// Base of memory-mapped configuration space, which the tests enable at this 2 GB address through
// window register 0x40E0 before using cfg_address.
constexpr u32 kMmcfg = 0x80000000;

// Standard memory-mapped configuration layout: bus in bits 20 to 27, device in 15 to 19, function
// in 12 to 14, register below. For example, bus 0, device 20, function 1, register 0x11C gives
// 0x800A111C.
u32 cfg_address(u8 bus, u8 dev, u8 fn, u16 reg) { return kMmcfg | u32(bus) << 20 | u32(dev) << 15 | u32(fn) << 12 | reg; }

// The high nibble of the 8-bit address goes to bits 28 to 31, bit 27 is set, address bits 1 to 3
// go to bits 24 to 26, the command byte to 16 to 23 and the transfer type below. For example, 0xA0
// gives 0xA and 0, and 0xAE gives 0xA and 7.
u32 command(u8 address, u8 cmd, SmbusTransfer t) {
  return u32(address >> 4) << 28 | 1u << 27 | u32((address >> 1) & 7) << 24 | u32(cmd) << 16 | u32(t);
}

struct Result {
  u32 status;
  Nanos busy;  // time from the command write until busy cleared (10 us polls)
};

// Starts a transaction on cpu's engine and polls the status every 10 us.
Result transact(Machine& m, int cpu, u8 address, u8 cmd, SmbusTransfer t, u32 data = 0) {
  // The data register is filled first because writing the command register is what sets the engine
  // busy and starts the transfer.
  m.mem_write(cpu, kWindow + MemorySystem::kEngineData, 4, data);
  const Nanos start = m.cpu_time(cpu);
  m.mem_write(cpu, kWindow + MemorySystem::kEngineCommand, 4, command(address, cmd, t));
  // Polls at most 100000 times, 1 s of simulated time at 10 us each, so a hung engine still ends
  // the loop.
  for (int i = 0; i < 100000; ++i) {
    const u32 status = static_cast<u32>(m.mem_read(cpu, kWindow + MemorySystem::kEngineStatus, 4));
    if (!(status & MemorySystem::kStatusBusy)) return {status, m.cpu_time(cpu) - start};
    m.advance(cpu, 10 * kMicrosecond);
  }
  // All ones marks a timeout; it includes the busy bit, so it can never equal an expected status.
  return {~0u, 0};
}

// Routes cpu's engine to one branch's segment: it enables MMCFG, takes the read-modify-write
// semaphore, changes only this socket's select bit at I/O port 0x8B8, then releases the semaphore.
void select_branch(Machine& m, int cpu, int branch) {
  const int s = m.socket_of(cpu);
  m.mem_write(cpu, kWindow + 0x40E0, 4, 0x8);  // MMCFG at 2 GB
  // The semaphore value is bit 0 plus bit s+1, so 3 for socket 0 and 5 for socket 1. Reading the
  // register back gives the owner's value, and a write while another socket holds it is refused.
  m.mem_write(cpu, cfg_address(0, 20, 1, 0x11C), 4, (1u << (s + 1)) | 1);
  const u32 level = m.io_read(cpu, 0x8B8, 4);
  // Bit s+2 is this socket's select line. The other sockets' bits are kept, and only 2 bytes are
  // written.
  m.io_write(cpu, 0x8B8, 2, (level & ~(1u << (s + 2))) | u32(branch) << (s + 2));
  // Writing 0 to register 0xB8 releases the semaphore, so either socket can take it again.
  m.mem_write(cpu, cfg_address(0, 20, 1, 0xB8), 4, 0);
}

constexpr u32 kOk = MemorySystem::kStatusReadValid;
constexpr u32 kDone = MemorySystem::kStatusWriteDone;
constexpr u32 kErr = MemorySystem::kStatusError;

// Branch 0 holds DIMM A and branch 1 holds DIMM B, with one branch 0 slot emptied. The engine
// reaches only the segment selected for its socket, and each transfer keeps it busy at least as
// long as listed.
TEST(SmbusEngine, TransfersOnTheSelectedSegment) {
  Machine m(mem_platform(R"({"slots": {"branch0": "4g-2rx4-1333-rdimm", "branch1": "8g-2rx4l-1066-rdimm",
      "socket0.branch0.smi1.ddr1.slot1": "empty"}})"));
  using T = SmbusTransfer;
  struct Case {
    int cpu, branch;
    u8 address, cmd;
    T transfer;
    u32 data;
    u32 status;  // expected status after the transfer
    Nanos busy;  // at least
  } cases[] = {
      {0, 0, 0xA0, 4, T::ReadByte, 0, kOk | 0x02, 100 * kMicrosecond},             // A's density
      {0, 0, 0xA0, 126, T::ReadWord, 0, kOk | 0xBF | 0x7C << 16, 150 * kMicrosecond},  // CRC, first byte low
      {0, 0, 0xA0, 0, T::SendByte, 0, kOk, 100 * kMicrosecond},                     // pointer to 0
      {0, 0, 0xA0, 0, T::ReceiveByte, 0, kOk | 0x92, 100 * kMicrosecond},
      {0, 0, 0xAE, 2, T::ReadByte, 0, kErr, 100 * kMicrosecond},                    // empty slot
      {0, 0, 0xC0, 0, T::ReadByte, 0, kErr, 100 * kMicrosecond},                    // no buffer yet
      {0, 1, 0xA0, 4, T::ReadByte, 0, kOk | 0x03, 100 * kMicrosecond},             // B behind branch 1
      {1, 0, 0xAE, 2, T::ReadByte, 0, kOk | 0x0B, 100 * kMicrosecond},             // socket 1's own segment
      {0, 0, 0xA2, 200, T::WriteByte, 0x5A, kDone, 100 * kMicrosecond},
      {1, 1, 0xA2, 200, T::WriteWord, 0xA55A, kDone, 150 * kMicrosecond},
  };
  // Each case reselects its branch, so no case depends on the segment an earlier case left. Busy
  // must fall within 20 us above the minimum because polling only sees it every 10 us.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cpu " << c.cpu << " branch " << c.branch << " 0x" << std::hex
                                    << int(c.address) << " cmd " << std::dec << int(c.cmd));
    select_branch(m, c.cpu, c.branch);
    const Result r = transact(m, c.cpu, c.address, c.cmd, c.transfer, c.data);
    EXPECT_EQ(r.status, c.status);
    EXPECT_GE(r.busy, c.busy);
    EXPECT_LT(r.busy, c.busy + 20 * kMicrosecond);
    m.advance(c.cpu, 6 * kMillisecond);  // past any write cycle
  }
  const MemorySystem& mem = m.memory();
  // On socket 0's branch 0, address 0xA2 is SMI 1, DDR 0, slot 0, so the byte write landed there.
  EXPECT_EQ(mem.eeprom({0, 0, 1, 0, 0})->bytes()[200], 0x5A);
  // The WriteWord of 0xA55A on socket 1 branch 1 put 0x5A at byte 200 and 0xA5 at 201, low byte
  // first.
  EXPECT_EQ(mem.eeprom({1, 1, 1, 0, 0})->bytes()[200], 0x5A);
  EXPECT_EQ(mem.eeprom({1, 1, 1, 0, 0})->bytes()[201], 0xA5);
  // Read data is mirrored into the data register.
  select_branch(m, 0, 0);
  transact(m, 0, 0xA0, 126, T::ReadWord);
  EXPECT_EQ(m.mem_read(0, kWindow + MemorySystem::kEngineData, 4) & 0xFFFF, 0x7CBFu);
  // Every transaction is logged with its segment; the empty slot too.
  const auto& log = mem.smbus_log();
  // One entry per case plus the extra ReadWord, in order: index 4 is the empty slot, 6 the branch
  // 1 read, 7 socket 1's read and 8 the byte write.
  ASSERT_EQ(log.size(), std::size(cases) + 1);
  EXPECT_EQ(log[4].result, SmbusResult::NoDevice);
  EXPECT_EQ(log[4].address, 0xAE);
  EXPECT_EQ(log[6].branch, 1);
  EXPECT_EQ(log[7].socket, 1);
  EXPECT_EQ(log[8].data[0], 0x5A);
  EXPECT_TRUE(NoViolations(m));
}

// Each socket 0 branch 0 slot carries one fault. Address bits 1, 2 and 3 pick SMI channel, DDR
// channel and slot, so 0xA8 is SMI 0, DDR 0, slot 1 (protected) and 0xAC is SMI 0, DDR 1, slot 1
// (one NACK).
TEST(SmbusEngine, WriteCycleProtectionAndFaults) {
  Machine m(mem_platform(R"({"dimm": "4g-2rx4-1333-rdimm", "slots": {
      "socket0.branch0.smi0.ddr0.slot1": {"faults": {"write_protect": "protected"}},
      "socket0.branch0.smi0.ddr1.slot0": {"faults": {"write_protect": "ignores_pswp"}},
      "socket0.branch0.smi0.ddr1.slot1": {"faults": {"nack": {"byte": 2, "times": 1}}},
      "socket0.branch0.smi1.ddr0.slot0": {"faults": {"nack": {"byte": 2, "times": 2}}},
      "socket0.branch0.smi1.ddr0.slot1": {"faults": {"silent": true}},
      "socket0.branch0.smi1.ddr1.slot0": {"faults": {"stuck_busy_after_write": true}},
      "socket0.branch0.smi1.ddr1.slot1": {"faults": {"reads_from": "socket0.branch1.smi1.ddr1.slot1"}},
      "socket0.branch1.smi1.ddr1.slot1": "8g-2rx4l-1066-rdimm"}})"));
  using T = SmbusTransfer;
  // Short stays inside the 5 ms write cycle, Long passes it, and None polls at once.
  enum Gap : Nanos { None = 0, Short = 1 * kMillisecond, Long = 6 * kMillisecond };
  struct Step {
    u8 address, cmd;
    T transfer;
    u32 data;
    Nanos wait_before;
    u32 status;
  } steps[] = {
      // Writable EEPROM: the write cycle NACKs for 5 ms, then the byte reads back.
      {0xA0, 59, T::WriteByte, 0xFF, None, kDone},
      {0xA0, 59, T::ReadByte, 0, None, kErr},
      {0xA0, 59, T::ReadByte, 0, Short, kErr},
      {0xA0, 59, T::ReadByte, 0, Long, kOk | 0xFF},
      // Permanent write protect through the alias: low half refused, high half writable.
      {0x60, 59, T::ReadByte, 0, Long, kOk | 0xFF},
      {0xA0, 59, T::WriteByte, 0x00, None, kErr},
      {0xA0, 59, T::ReadByte, 0, None, kOk | 0xFF},
      {0xA0, 128, T::WriteByte, 0x4D, None, kDone},
      // Already protected / ignoring the protect command.
      {0xA8, 59, T::WriteByte, 0x00, Long, kErr},
      {0x64, 59, T::ReadByte, 0, None, kOk},
      {0xA4, 59, T::WriteByte, 0x11, None, kDone},
      // Byte 2 NACKs once (the retry passes) / twice.
      {0xAC, 2, T::ReadByte, 0, Long, kErr},
      {0xAC, 2, T::ReadByte, 0, None, kOk | 0x0B},
      {0xA2, 2, T::ReadByte, 0, None, kErr},
      {0xA2, 2, T::ReadByte, 0, None, kErr},
      {0xA2, 2, T::ReadByte, 0, None, kOk | 0x0B},
      // Silent: nothing ever answers; stuck busy after a write.
      {0xAA, 2, T::ReadByte, 0, None, kErr},
      {0xA6, 59, T::WriteByte, 0x00, None, kDone},
      {0xA6, 59, T::ReadByte, 0, Long, kErr},
      // Reads of another slot's data (B on branch 1).
      {0xAE, 4, T::ReadByte, 0, None, kOk | 0x03},
  };
  // One selection serves all steps, so every address is on socket 0's branch 0 segment.
  select_branch(m, 0, 0);
  int i = 0;
  // The steps share state: write cycles, protection and NACK counts carry over, so their order
  // matters.
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << i++);
    m.advance(0, s.wait_before);
    EXPECT_EQ(transact(m, 0, s.address, s.cmd, s.transfer, s.data).status, s.status);
  }
  const MemorySystem& mem = m.memory();
  // The slot at 0xA0, the one in this test with no fault.
  const SpdEeprom& a0 = *mem.eeprom({0, 0, 0, 0, 0});
  EXPECT_TRUE(a0.pswp());
  // The accepted 0xFF write changed the live byte, while the power-on copy keeps the image's 0x00
  // at byte 59.
  EXPECT_EQ(a0.bytes()[59], 0xFF);
  EXPECT_EQ(a0.power_on_bytes()[59], 0x00);
  EXPECT_EQ(a0.bytes()[128], 0x4D);
  // Three writes reached it: 0xFF to byte 59, the refused 0x00 to byte 59 after protection, and
  // 0x4D to byte 128 in the upper half.
  ASSERT_EQ(a0.writes().size(), 3u);
  EXPECT_FALSE(a0.writes()[1].accepted);
  EXPECT_TRUE(mem.eeprom({0, 0, 0, 0, 1})->pswp());
  // The slot that ignores the protect command stays unprotected and keeps the 0x11 written after
  // that command.
  EXPECT_FALSE(mem.eeprom({0, 0, 0, 1, 0})->pswp());
  EXPECT_EQ(mem.eeprom({0, 0, 0, 1, 0})->bytes()[59], 0x11);
  EXPECT_TRUE(NoViolations(m));
}

TEST(SmbusEngine, BusRulesRecordViolations) {
  // The BMC owns the SPD bus: every transaction collides.
  Machine bmc(mem_platform(R"({"dimm": "4g-2rx4-1333-rdimm", "spd_bus": "bmc"})"));
  // Bit 0 of chipset platform register 8 is 0 when the BMC owns the bus and 1 when the firmware
  // does, as the second machine shows.
  EXPECT_EQ(bmc.find_device<Chipset>()->platform_register(8) & 1, 0);
  EXPECT_EQ(transact(bmc, 0, 0xA0, 2, SmbusTransfer::ReadByte).status, kErr);
  ASSERT_EQ(bmc.violations().size(), 1u);
  EXPECT_NE(bmc.violations()[0].what.find("BMC owns the SPD bus"), std::string::npos);
  EXPECT_EQ(bmc.memory().smbus_log().at(0).result, SmbusResult::Collision);

  Machine m(mem_platform(R"({"dimm": "4g-2rx4-1333-rdimm"})"));
  EXPECT_EQ(m.find_device<Chipset>()->platform_register(8) & 1, 1);
  // A command while busy fails both.
  m.mem_write(0, kWindow + MemorySystem::kEngineCommand, 4, command(0xA0, 2, SmbusTransfer::ReadByte));
  EXPECT_EQ(transact(m, 0, 0xA0, 3, SmbusTransfer::ReadByte).status, kErr);
  EXPECT_EQ(m.memory().smbus_log().size(), 2u);
  EXPECT_EQ(m.memory().smbus_log()[0].result, SmbusResult::EngineBusy);
  EXPECT_EQ(m.memory().smbus_log()[1].result, SmbusResult::EngineBusy);
  EXPECT_TRUE(NoViolations(m));
  // Semaphores: acquire only when free, reads give the owner.
  m.mem_write(0, kWindow + 0x40E0, 4, 0x8);
  m.mem_write(1, kWindow + 0x40E0, 4, 0x8);
  // Socket 1 takes the semaphore first with 5, so socket 0's later 3 is refused and the read
  // returns 5.
  m.mem_write(1, cfg_address(0, 20, 1, 0x11C), 4, 0x5);
  m.mem_write(0, cfg_address(0, 20, 1, 0x11C), 4, 0x3);
  EXPECT_EQ(m.mem_read(0, cfg_address(0, 20, 1, 0x11C), 4), 0x5u);
  // Socket 0 selects its segment while socket 1 holds the semaphore: a violation.
  m.io_write(0, 0x8B8, 2, m.io_read(0, 0x8B8, 4) | 1u << 2);
  ASSERT_EQ(m.violations().size(), 1u);
  EXPECT_NE(m.violations()[0].what.find("without the read-modify-write semaphore"), std::string::npos);
  // The owner releases the semaphore by writing register 0xB8, after which it reads 0.
  m.mem_write(1, cfg_address(0, 20, 1, 0xB8), 4, 0);
  EXPECT_EQ(m.mem_read(0, cfg_address(0, 20, 1, 0x11C), 4), 0u);
  select_branch(m, 0, 0);  // under the semaphore: fine
  // Driving all four select lines together (the memory-platform pulse) is not a selection.
  m.io_write(0, 0x8B8, 4, m.io_read(0, 0x8B8, 4) | 0x3C);
  m.io_write(0, 0x8B8, 4, m.io_read(0, 0x8B8, 4) & ~0x3Cu);
  EXPECT_EQ(m.violations().size(), 1u);
}

// Runs twice, with and without the fault that leaves the host controller's in-use bit, 0x40 at
// port 0x900, stuck set.
TEST(ChipsetSmbus, HostControllerAndRootComplexWindow) {
  for (bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "in use stuck" : "healthy");
    Machine m(mem_platform(stuck ? R"({"faults": {"smbus_in_use_stuck": true}})" : R"({})"));
    m.mem_write(0, kWindow + 0x40E0, 4, 0x8);
    EXPECT_EQ(m.mem_read(0, cfg_address(0, 31, 3, 0), 2), 0x8086u);
    EXPECT_EQ(m.mem_read(0, cfg_address(0, 31, 0, 0), 2), 0x8086u);
    // Bit 0 of the value read at 0xF0 is set; the root complex base used below is 0xFED1C000, the
    // same value with that bit clear.
    EXPECT_EQ(m.mem_read(0, cfg_address(0, 31, 0, 0xF0), 4), 0xFED1C001u);
    // Sets the I/O base to 0x900 (the low bit marks I/O space), enables I/O decoding in the
    // command register, then writes 1 at offset 0x40.
    m.mem_write(0, cfg_address(0, 31, 3, 0x20), 4, 0x901);
    m.mem_write(0, cfg_address(0, 31, 3, 0x04), 2, 1);
    m.mem_write(0, cfg_address(0, 31, 3, 0x40), 1, 1);
    // When healthy, the first read sees in-use clear and takes it, so the second read sees it set;
    // with the fault, both reads see it set.
    EXPECT_EQ(m.io_read(0, 0x900, 1) & 0x40, stuck ? 0x40u : 0u);  // read to acquire
    EXPECT_EQ(m.io_read(0, 0x900, 1) & 0x40, 0x40u);
    // Clears the status bits, then loads address 0xA1 (0xA0 with the read bit), command 2, and
    // writes control 0x48 last.
    m.io_write(0, 0x900, 1, 0x1E);
    m.io_write(0, 0x904, 1, 0xA1);
    m.io_write(0, 0x903, 1, 2);
    m.io_write(0, 0x902, 1, 0x48);
    EXPECT_EQ(m.io_read(0, 0x900, 1) & 0x1E, 0x04u);  // device error: nothing behind it
    // Writing ones clears the status, in-use included, unless the fault holds it set.
    m.io_write(0, 0x900, 1, 0xFF);
    EXPECT_EQ(m.io_read(0, 0x900, 1) & 0x40, stuck ? 0x40u : 0u);
    // Transfers through this controller go into the same log as the processor engines, tagged as
    // the chipset engine.
    EXPECT_EQ(m.memory().smbus_log().at(0).engine, SmbusEngine::Chipset);
    // The root complex control byte: an 8-bit read-modify-write, logged.
    m.mem_write(0, 0xFED1C000 + 0x3410, 1, m.mem_read(0, 0xFED1C000 + 0x3410, 1) & ~4u);
    ASSERT_EQ(m.memory().root_complex_writes().size(), 1u);
    EXPECT_EQ(m.memory().root_complex_writes()[0].offset, 0x3410u);
    EXPECT_TRUE(NoViolations(m));
  }
}

// Socket 0 reads built-in values, while socket 1's uncore map in the description replaces two of
// them for that socket only.
TEST(ProcessorClockTruth, RatioRegistersFromTheDescription) {
  Machine m(parse_platform(R"({"processor": {"cpuid": {"0x1": ["0x206F2", 0, 0, 0]}},
      "sockets": [{"socket": 0}, {"socket": 1, "uncore": {"0xC850": "0x16000012", "0xCA64": "0x2A4"}}]})",
                           "t.json"));
  // Socket 0 gets the same default back at both 0xC050 and 0xC850.
  EXPECT_EQ(m.mem_read(0, kWindow + 0xC050, 4), 0x18000014u);
  EXPECT_EQ(m.mem_read(0, kWindow + 0xC850, 4), 0x18000014u);
  EXPECT_EQ(m.mem_read(1, kWindow + 0xC850, 4), 0x16000012u);
  m.mem_write(0, kWindow + 0xC050, 4, 0);  // truth: writes are ignored
  EXPECT_EQ(m.mem_read(0, kWindow + 0xC050, 4), 0x18000014u);
  // 0xC264 reads 0 until written and, unlike 0xC050, keeps what is written.
  EXPECT_EQ(m.mem_read(0, kWindow + 0xC264, 4), 0u);
  EXPECT_EQ(m.mem_read(1, kWindow + 0xCA64, 4), 0x2A4u);
  m.mem_write(0, kWindow + 0xC264, 4, 0x123);  // storage
  EXPECT_EQ(m.mem_read(0, kWindow + 0xC264, 4), 0x123u);
}

}  // namespace
}  // namespace sim
