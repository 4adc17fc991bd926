/*
 * Checks what the full pass leaves behind through three independent functions, each returning
 * readable problem lines, empty when nothing differs. The topology check reads the node and link
 * words of each CPU and IOH record from the block, checks the node words itself and passes the
 * link words on to check_link_words. The coherence check reads each present socket's
 * participant-list registers and compares them with masks built from the present CPUs and IOHs.
 * The error-snapshot check builds a table of Entry rows for one socket or IOH, each holding a
 * register offset, the block's snapshot field, a mask and what must hold afterwards, and judge
 * compares that table with the injected values and the register file.
 */
#include "HostParmChecks.h"

#include <bit>
#include <cstdio>

#include "model/RegisterFile.h"
#include "model/devices/Uncore.h"
#include "model/fabric/Fabric.h"

namespace sim {

namespace {

// Uppercase hex with a 0x prefix and no padding; 16 bytes hold "0x", eight digits and the
// terminator.
std::string hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// Each bit of the port number adds its own offset: bit 2 adds 0x800, bit 1 adds 0x200 and bit 0
// adds 0x20, so port 5 (binary 101) lands at 0x8000 + 0x800 + 0x20 = 0x8820.
u16 port_block(int p) { return u16(0x8000 + 0x800 * ((p >> 2) & 1) + 0x200 * ((p >> 1) & 1) + 0x20 * (p & 1)); }
u16 pbox_block(int b) { return u16(0xA000 + 0x800 * b); }
// Slices 0-7 sit at consecutive 0x800 steps; from slice 8 on, the index jumps by 10, so slice 8 is
// at 0x4000 + 0x800 x 18 = 0xD000 and slice 9 is at 0xD800.
u16 slice_block(int c) { return u16(0x4000 + 0x800 * (c < 8 ? c : c + 10)); }

// One register of the snapshot: where its value goes and what the pass
// leaves in it.
enum class After { Zero, Kept, Unchecked };
// A mask of 0 makes both comparisons with the injected value pass whatever the bits. The Zero test
// after the pass ignores the mask, so the whole register must still read 0. checkable = false
// skips the entry in judge, but its offset still counts as part of the snapshot.
struct Entry {
  u16 offset;
  u32 snapshot;           // the field's value in the block
  u32 mask = 0xFFFFFFFF;  // the bits the field holds
  After after = After::Zero;
  bool checkable = true;  // false: the pass writes it before the snapshot
};

// Snapshot fields of socket s's topology record, by offset.
std::vector<Entry> cpu_entries(const HostParmBytes& b, int s, const SnapshotOptions& o, u32 gate) {
  using B = HostParmBytes;
  auto at = [&](u32 field) { return b.cpu(s, field); };
  std::vector<Entry> v;
  // Model 14 snapshots 8 slices and any other model 10; each slice has three words, at +0x68,
  // +0x6C and +0x70 of its block, 12 bytes apart in the record.
  const int slices = o.cpu_model == 14 ? 8 : 10;
  for (int c = 0; c < slices; ++c)
    for (int k = 0; k < 3; ++k) v.push_back({u16(slice_block(c) + 0x68 + 4 * k), at(B::kSlices + 12 * c + 4 * k)});
  const u16 system[4] = {0x1058, 0x105C, 0x1858, 0x185C};
  for (int k = 0; k < 4; ++k) v.push_back({system[k], at(B::kSystem + 4 * k)});
  v.push_back({0x205C, at(B::kBbox0)});
  v.push_back({0x305C, at(B::kBbox1)});
  // Two words per port, 8 bytes apart in the record: the status at +0x8C and the word at +0x94.
  for (int p = 0; p < 8; ++p) {
    const bool link = p == 0 || p == 1 || p == 4 || p == 5;
    // Write-1-to-clear status; a link port's was already written back by
    // the link check when that ran.
    Entry status{u16(port_block(p) + 0x8C), at(B::kPorts + 8 * p)};
    // Only the comparisons with the injected value are switched off; the entry stays After::Zero,
    // so the register must still read 0.
    if (link && o.link_status_written_back) status.mask = 0;
    v.push_back(status);
    v.push_back({u16(port_block(p) + 0x94), at(B::kPorts + 8 * p + 4)});
  }
  for (int k = 0; k < 4; ++k) {
    // Triplet: f0 0x80, f0 0x90, f2 0x68 AND 0xF0000.
    v.push_back({u16(pbox_block(k) + 0x90), at(B::kPboxes + 12 * k + 4)});
    // Plain storage: the write-back keeps bits 19-16 (bits 3-0 are an option).
    v.push_back({u16(pbox_block(k) + 0x268), at(B::kPboxes + 12 * k + 8), 0xF0000, After::Kept});
  }
  // Until the memory stage has run, these registers must read 0; once it has run, they are not
  // compared after the pass.
  const After alias = o.after_memory_stage ? After::Unchecked : After::Zero;
  for (int k = 0; k < 4; ++k) v.push_back({u16(0x6044 + 4 * k), at(B::kMisc + 4 * k), 0xFFFFFFFF, alias});
  v.push_back({0x6054, at(B::kMisc + 16), 0xFFFFFFFF, o.after_memory_stage ? After::Unchecked : After::Kept});
  v.push_back({0x8088, at(B::kMisc + 20)});
  // 0x808C is router port 0's status: also recorded at +460 + 24.
  Entry port0{0x808C, at(B::kMisc + 24)};
  // Router port 0's status is also the p = 0 entry of the port loop, so the table holds 0x808C
  // twice. judge checks both entries against the same injected value, and find returns the first.
  if (o.link_status_written_back) port0.mask = 0;
  v.push_back(port0);
  // Seventeen registers per branch, with branch 1's set 0x1000 above branch 0's; the record gives
  // each branch 68 bytes (17 words).
  const u16 branch[17] = {0x2844, 0x2890, 0x2884, 0x2880, 0x2A58, 0x2CFC, 0x2CE4, 0x28A8, 0x2A50,
                          0x2A54, 0x2A5C, 0x2A60, 0x2A64, 0x2C94, 0x2C98, 0x2C9C, 0x2CA0};
  const u16 branch_errors[2][2] = {{0xC090, 0xC268}, {0xC890, 0xCA68}};
  for (int k = 0; k < 2; ++k) {
    // The memory stage clears these error logs again before it brings the
    // branch's links up: after it they no longer hold the pass's values.
    for (int n = 0; n < 17; ++n)
      v.push_back({u16(branch[n] + 0x1000 * k), at(B::kBranchRegisters + 68 * k + 4 * n), 0xFFFFFFFF,
                   o.after_memory_stage ? After::Unchecked : After::Kept});
    // gate is the socket's register 0x8C4 as the caller reads it; bits 16 and 17 go with branches
    // 0 and 1. A set bit gives the pair a mask of 0, so their snapshot values are not compared
    // with the injected values.
    const bool gated = (gate >> (16 + k)) & 1;  // the pair is not read: the fields stay 0
    // The memory stage programs the branch's R(0,0x90) and R(2,0x68) (DDR
    // clocking): their values after are not the pass's.
    for (int n = 0; n < 2; ++n)
      v.push_back({branch_errors[k][n], at(B::kBranchErrors + 8 * k + 4 * n), gated ? 0u : 0xFFFFFFFF,
                   o.after_memory_stage ? After::Unchecked : After::Kept});
  }
  return v;
}

// Link registers and errors of IOH i's resource record, by offset.
std::vector<Entry> ioh_entries(const HostParmBytes& b, int i) {
  using B = HostParmBytes;
  std::vector<Entry> v;
  const u16 link_regs[5] = {0x200, 0x208, 0x20C, 0x210, 0x214};
  // The two links' registers lie 0x80 apart. Link registers are 16-bit words, 10 bytes per link in
  // the record, compared through the mask 0xFFFF.
  for (int j = 0; j < 2; ++j) {
    const u16 g = u16(0x80 * j);
    for (int n = 0; n < 5; ++n) {
      Entry e{u16(link_regs[n] + g), b.ioh_word(i, B::kIohLinkRegisters + 10 * j + 2 * n), 0xFFFF, After::Kept};
      // The link step writes its setting into 0x200 / 0x280 first.
      if (n == 0) e.checkable = false;
      v.push_back(e);
    }
    // Error register 0 is at 0x230 and must be cleared. Registers 1-12 are at 0x234 + 4n, that is
    // 0x238 to 0x264, and keep their values. Each link has 52 bytes (13 words) of error fields.
    for (int n = 0; n < 13; ++n) {
      const u16 off = u16((n == 0 ? 0x230 : 0x234 + 4 * n) + g);
      v.push_back({off, b.ioh(i, B::kIohLinkErrors + 52 * j + 4 * n), 0xFFFFFFFF, n == 0 ? After::Zero : After::Kept});
    }
  }
  return v;
}

const Entry* find(const std::vector<Entry>& v, u16 offset) {
  for (const Entry& e : v)
    if (e.offset == offset) return &e;
  return nullptr;
}

// Runs three tests per checkable entry: the snapshot against the injected value under the mask,
// Zero entries reading 0 afterwards whether injected or not, and Kept entries still holding the
// injected masked bits. A Kept register that was never injected is not compared. Last, any
// injected offset with no entry at all, checkable or not, is reported.
void judge(std::vector<std::string>& out, const std::string& who, const std::vector<Entry>& entries,
           const std::map<u16, u32>& injected, const RegisterFile& regs) {
  for (const Entry& e : entries) {
    if (!e.checkable) continue;
    auto it = injected.find(e.offset);
    const u32 value = it == injected.end() ? 0 : it->second;
    if (it != injected.end() && (e.snapshot & e.mask) != (value & e.mask))
      out.push_back(who + " register " + hex(e.offset) + ": snapshot " + hex(e.snapshot) + ", injected " + hex(value));
    const u32 now = regs.peek(e.offset);
    if (e.after == After::Zero && now != 0)
      out.push_back(who + " register " + hex(e.offset) + " reads " + hex(now) + " after the pass, expected 0");
    if (e.after == After::Kept && it != injected.end() && (now & e.mask) != (value & e.mask))
      out.push_back(who + " register " + hex(e.offset) + " reads " + hex(now) + " after the pass, injected " +
                    hex(value) + " should stay");
  }
  for (auto& [offset, value] : injected)
    if (!find(entries, offset))
      out.push_back(who + " register " + hex(offset) + " (injected " + hex(value) + ") is not part of the snapshot");
}

}  // namespace

std::vector<std::string> check_hostparm_topology(const FabricDesc& desc, const FabricTruth& t,
                                                 const HostParmBytes& block) {
  u32 cpu_links[4][4] = {}, ioh_links[4][2] = {};
  std::vector<std::string> out;
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 4; ++k) cpu_links[s][k] = block.cpu_link(s, k);
    const u32 node = block.cpu_node(s);
    // A present socket's node word is its number shifted left once with bit 0 set, so socket 2
    // expects 0x5; an absent socket expects 0.
    const u32 want = t.has_cpu(s) ? (1u | u32(s) << 1) : 0u;
    if (node != want) out.push_back("CpuTopology " + std::to_string(s) + " node word " + hex(node) + ", expected " + hex(want));
    if (!t.has_cpu(s))
      for (int k = 0; k < 4; ++k)
        if (cpu_links[s][k])
          out.push_back("CpuTopology " + std::to_string(s) + " (absent) has link word " + hex(cpu_links[s][k]));
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) ioh_links[i][j] = block.ioh_link(i, j);
    const u32 node = block.ioh_node(i);
    // A valid IOH node word has bit 0 set, its index in bits 3-1 and the value 1 in bits 5-4, so
    // IOH 3 gives 0x17. The fields are judged only when the word is valid; validity itself must
    // match presence.
    const bool valid = node & 1, right = ((node >> 1) & 7) == u32(i) && ((node >> 4) & 3) == 1;
    if (valid != t.has_ioh(i) || (valid && !right))
      out.push_back("IohResource " + std::to_string(i) + " node word " + hex(node) +
                    (t.has_ioh(i) ? ", the IOH is present" : ", the IOH is absent"));
    if (!t.has_ioh(i))
      for (int j = 0; j < 2; ++j)
        if (ioh_links[i][j])
          out.push_back("IohResource " + std::to_string(i) + " (absent) has link word " + hex(ioh_links[i][j]));
  }
  // The link words of every record, present or not, go on as read; each line check_link_words
  // returns gets a "HostParm " prefix.
  for (const std::string& s : check_link_words(desc, t, cpu_links, ioh_links)) out.push_back("HostParm " + s);
  return out;
}

std::vector<std::string> check_coherence_lists(const Machine& m, const FabricTruth& t, int legacy_ioh, int cpu_model) {
  std::vector<std::string> out;
  // The counts of present CPUs and IOHs are the population counts of the truth's bitmasks.
  const int cpus = std::popcount(unsigned(t.cpus)), iohs = std::popcount(unsigned(t.iohs));
  u32 ioh_bits = 0;
  // Each present IOH i sets bit 4i: IOHs 0 and 2 give 0x101.
  for (int i = 0; i < 4; ++i)
    if (t.has_ioh(i)) ioh_bits |= 1u << (4 * i);
  for (int j = 0; j < 4; ++j) {
    if (!t.has_cpu(j)) continue;
    const RegisterFile& regs = m.uncore(j)->regs();
    const std::string who = "socket " + std::to_string(j);
    u32 peers = 0;
    // Bit 4s + 2 for every other present CPU: socket 0 with socket 1 present expects 0x40.
    for (int s = 0; s < 4; ++s)
      if (t.has_cpu(s) && s != j) peers |= 1u << (4 * s + 2);
    const u32 legacy = 1u << (4 * legacy_ioh);
    auto expect = [&](u16 offset, u32 got, u32 want, const char* what) {
      if (got != want) out.push_back(who + " register " + hex(offset) + " (" + what + ") " + hex(got) + ", expected " + hex(want));
    };
    expect(0xC4, regs.peek(0xC4), peers, "other CPUs");
    expect(0xC8, regs.peek(0xC8), legacy, "legacy IOH");
    for (u16 off : {u16(0xCC), u16(0xD0), u16(0xD4)}) expect(off, regs.peek(off), ioh_bits, "IOHs");
    const u32 e8 = regs.peek(0xE8);
    // With 2 CPUs and 1 IOH, the four checked fields together read 0x1041040 (1 at bits 6, 12, 18
    // and 24).
    expect(0xE8, (e8 >> 6) & 0x3F, u32(cpus - 1), "bits 11-6: CPUs - 1");
    for (int f = 0; f < 3; ++f) expect(0xE8, (e8 >> (12 + 6 * f)) & 0x3F, u32(iohs), "IOH count field");
    if (cpu_model == 15) {
      expect(0xE8, e8 & 0x3F, u32(cpus), "bits 5-0: CPUs");
      expect(0xD8, regs.peek(0xD8), peers | legacy, "other CPUs and legacy IOH");
    }
  }
  return out;
}

std::vector<std::string> check_error_snapshot(const Machine& m, const FabricTruth& t, const HostParmBytes& block,
                                              const SnapshotOptions& options) {
  std::vector<std::string> out;
  // Each present platform socket is judged against its own uncore's registers, with its "errors"
  // injections and its register 0x8C4 as the gate.
  for (const ProcessorDesc& p : m.platform().sockets) {
    if (!t.has_cpu(p.socket)) continue;
    const RegisterFile& regs = m.uncore(p.socket)->regs();
    judge(out, "socket " + std::to_string(p.socket), cpu_entries(block, p.socket, options, regs.peek(0x8C4)),
          p.errors, regs);
  }
  // Without a fabric device, only the CPU sockets are judged.
  Fabric* fabric = m.find_device<Fabric>();
  if (!fabric) return out;
  for (int i = 0; i < 4; ++i) {
    if (!t.has_ioh(i)) continue;
    const RegisterFile* regs = fabric->ioh_registers(i, 20, 2);
    if (!regs) continue;
    auto it = fabric->desc().ioh_errors.find(i);
    // An IOH without injections is judged against an empty map, so its Zero entries are still
    // checked while the Kept and snapshot comparisons have nothing to compare.
    static const std::map<u16, u32> none;
    judge(out, "IOH " + std::to_string(i), ioh_entries(block, i),
          it == fabric->desc().ioh_errors.end() ? none : it->second, *regs);
  }
  return out;
}

}  // namespace sim
