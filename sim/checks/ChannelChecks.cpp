/*
 * Checks a finished run's memory programming against the DIMMs' SPD truth and the DDR3 rules.
 * Helpers decode the branch's DDR clock, the DDR3 mode registers, the buffers' timing and refresh
 * words, and the controller's refresh schedule. They also read which ranks the discovery list
 * marks as used. check_channel_timings, check_rank_state and check_refresh each first decide
 * whether they apply. If they don't, they store the reason in `not_applicable` and return an empty
 * list. Otherwise they return one readable message per violation, with the rank or port named by
 * rank_name.
 */
#include "ChannelChecks.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>

#include "model/Machine.h"
#include "model/devices/Uncore.h"
#include "model/memory/SmiRates.h"
#include "model/memory/SpdDecode.h"

namespace sim {

namespace {

// Zero-pads to `digits` hex digits, so hex(0x54, 4) gives "0x0054".
std::string hex(u32 v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

// Register offsets of branch 0 (R(f,x) + 0x800, MC x + 0x1000 for branch 1).
constexpr u16 kR0_50 = 0xC050, kR0_54 = 0xC054, kR2_64 = 0xC264;
constexpr u16 kMcRefresh = 0x2AF0, kMcRefreshControl = 0x2AF4;
// Branch 1's copy of a register sits 0x800 higher, so R(0,0x54) 0xC054 becomes 0xC854. Controller
// registers move by 0x1000 instead, so 0x2AF0 becomes 0x3AF0.
u16 r_reg(u16 offset, int branch) { return static_cast<u16>(offset + 0x800 * branch); }
u16 mc_reg(u16 offset, int branch) { return static_cast<u16>(offset + 0x1000 * branch); }

// A socket without an uncore reads as 0, which the checks later take as no clock or no refresh
// schedule.
u32 csr(const Machine& m, int socket, u16 offset) {
  const Uncore* u = m.uncore(socket);
  return u ? u->regs().peek(offset) : 0;
}

// Whole nanoseconds print as ns and anything else as ps; 15000 gives "15 ns" and 7500 gives "7500
// ps".
std::string ps_text(u64 ps) {
  char b[32];
  if (ps % 1000 == 0) std::snprintf(b, sizeof b, "%llu ns", static_cast<unsigned long long>(ps / 1000));
  else std::snprintf(b, sizeof b, "%llu ps", static_cast<unsigned long long>(ps));
  return b;
}

// n clocks at the clock, in ps (rounded), for messages.
u64 clocks_ps(const DdrClock& c, u64 n) { return c.ratio ? (n * 45000 + c.ratio / 2) / c.ratio : 0; }

// One used rank of a working branch, with its buffer and DIMM truth.
struct UsedRank {
  int socket, branch, smi, ddr, slot, rank;
  const MemoryBuffer* buffer;
  SpdDecoded truth;
  std::string name() const { return rank_name(socket, branch, smi, ddr, slot, rank); }
};

// Every rank the working branches of the scope use, on both SMI channels.
std::vector<UsedRank> used_ranks(const Machine& m, const DiscoveryListBytes& list) {
  // Enumerates every used rank twice, once per SMI channel, because the discovery list's rank
  // bitmap is per branch. Each copy carries its own channel's buffer.
  std::vector<UsedRank> out;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  if (!memory) return out;
  for (int s : channel_scope(m).sockets)
    for (int b = 0; b < 2; ++b) {
      const BranchInUse use = branch_in_use(list, s, b);
      if (!use.working()) continue;
      for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
          for (int sl = 0; sl < 2; ++sl)
            for (int r = 0; r < 4; ++r) {
              // ranks[d][sl] holds one bit per rank of the DIMM in slot sl on DDR channel d.
              if (!((use.ranks[d][sl] >> r) & 1)) continue;
              const SlotId id{s, b, c, d, sl};
              UsedRank u{s, b, c, d, sl, r, memory->buffer(s, b, c), {}};
              // For an empty slot the truth stays default-constructed.
              if (memory->desc().at(id).present) u.truth = memory->truth(id);
              out.push_back(u);
            }
    }
  return out;
}

// Whether any buffer of the run executed a mode register write.
bool any_mrs(const MemorySystem& memory) {
  // The buffer index packs socket, branch and channel as i>>2, bit 1 and bit 0. For example, i = 5
  // is socket 1, branch 0, channel 1. Opcode 3 is the MRS entry of the command table in
  // check_rank_state.
  for (int i = 0; i < kMemBuffers; ++i) {
    const MemoryBuffer* buf = memory.buffer(i >> 2, (i >> 1) & 1, i & 1);
    if (!buf) continue;
    for (const MemoryBuffer::DramCommand& c : buf->dram_commands())
      if (c.opcode == 3 && c.executed) return true;
  }
  return false;
}

std::string why_no_ranks(const Machine& m, const DiscoveryListBytes& list) {
  // Returns an empty reason as soon as any branch in scope works, so the checks go on.
  for (int s : channel_scope(m).sockets)
    for (int b = 0; b < 2; ++b)
      if (branch_in_use(list, s, b).working()) return "";
  return "no branch works with DIMMs in use";
}

}  // namespace

// ------------------------------------------------------------ the DDR clock

std::string DdrClock::name() const {
  if (!known()) return "no DDR clock";
  // A ratio other than the three known ones still prints with its tCK, under the name "DDR3-?".
  const char* n = ratio == 0x12 ? "DDR3-800" : ratio == 0x16 ? "DDR3-978" : ratio == 0x18 ? "DDR3-1067" : "DDR3-?";
  return std::string(n) + " (tCK " + std::to_string(tck_ps()) + " ps)";
}

DdrClock ddr_clock_of(u32 r0_54, u32 r2_64) {
  DdrClock c;
  // The clock counts as known only when smi_rate_byte accepts the register pair; then the ratio is
  // the low six bits of R(0,0x54).
  if (const std::optional<u8> byte = smi_rate_byte(r0_54, r2_64)) {
    c.ratio = static_cast<u8>(r0_54 & 0x3F);
    c.smi_byte = *byte;
  }
  return c;
}

DdrClock ddr_clock(const Machine& m, int socket, int branch) {
  return ddr_clock_of(csr(m, socket, r_reg(kR0_54, branch)), csr(m, socket, r_reg(kR2_64, branch)));
}

int jedec_cwl(const DdrClock& c) {
  if (!c.known()) return 0;
  // tCK >= t  <=>  45000 >= t x ratio.
  if (45000 >= 2500 * c.ratio) return 5;
  if (45000 >= 1875 * c.ratio) return 6;
  if (45000 >= 1500 * c.ratio) return 7;
  if (45000 >= 1250 * c.ratio) return 8;
  return 9;
}

// ----------------------------------------------------- DDR3 mode registers

int mr0_cas_latency(u16 mr0) {
  const int code = (mr0 >> 4) & 7;
  // With bit 2 set, codes 0 to 4 give CL 12 to 16 and higher codes give 0. Without it, codes 1 to
  // 7 give CL 5 to 11 and code 0 gives 0, which callers read as reserved.
  if (mr0 & 4) return code <= 4 ? 12 + code : 0;
  return code == 0 ? 0 : 4 + code;
}

int mr0_write_recovery(u16 mr0) {
  static constexpr int kWr[8] = {16, 5, 6, 7, 8, 10, 12, 14};
  // Bits 11:9 index the table, so code 0 means WR 16 and code 1 means WR 5.
  return kWr[(mr0 >> 9) & 7];
}

// A burst occupies half its length in clocks: 2 for BC4 (bits 1:0 = 2) and 4 otherwise, including
// on-the-fly.
int mr0_burst_half(u16 mr0) { return (mr0 & 3) == 2 ? 2 : 4; }

// CWL is 5 plus bits 5:3, so 0x0008 gives CWL 6.
int mr2_cas_write_latency(u16 mr2) { return 5 + ((mr2 >> 3) & 7); }

int mr1_rtt_nom_ohms(u16 mr1) {
  // The code gathers bits 9, 6 and 2 as its high, middle and low bit. For example, 0x0044 sets
  // bits 6 and 2, giving code 3 and 40 ohms. Codes 6 and 7 give -1, which is printed as reserved.
  const int code = ((mr1 >> 9) & 1) << 2 | ((mr1 >> 6) & 1) << 1 | ((mr1 >> 2) & 1);
  static constexpr int kOhms[8] = {0, 60, 120, 40, 20, 30, -1, -1};
  return kOhms[code];
}

int mr2_rtt_wr_ohms(u16 mr2) {
  // Bits 10:9 select the termination, and code 3 gives -1 for reserved.
  static constexpr int kOhms[4] = {0, 60, 120, -1};
  return kOhms[(mr2 >> 9) & 3];
}

std::string mr_text(int mr, u16 v) {
  // For example, mr_text(2, 0x0008) gives "MR2 0x0008 (CWL 6, RTT_WR off)". Registers other than
  // 0, 1 and 2 get only their number and value.
  std::string s = "MR" + std::to_string(mr) + " " + hex(v, 4);
  auto ohms = [](int o) { return o == 0 ? std::string("off") : o < 0 ? std::string("reserved") : std::to_string(o); };
  switch (mr) {
    case 0: {
      const int cl = mr0_cas_latency(v);
      s += " (CL " + (cl ? std::to_string(cl) : std::string("reserved")) + ", WR " +
           std::to_string(mr0_write_recovery(v)) + ((v & 3) == 2 ? ", BC4" : (v & 3) == 1 ? ", BL on the fly" : ", BL8") +
           ")";
      break;
    }
    case 1: s += " (RTT_Nom " + ohms(mr1_rtt_nom_ohms(v)) + ")"; break;
    case 2: s += " (CWL " + std::to_string(mr2_cas_write_latency(v)) + ", RTT_WR " + ohms(mr2_rtt_wr_ohms(v)) + ")"; break;
    default: break;
  }
  return s;
}

// ------------------------------------------------ buffer timing registers

BufferTimings decode_buffer_timings(u32 w2078, u32 w207c, u32 w3070, BufferType type) {
  BufferTimings t;
  // The 207C word packs nWR in bits 31:27, nRC in 26:20, nRCD in 19:15 and nRP in 14:10.
  t.nwr = w207c >> 27;
  t.nrc = (w207c >> 20) & 0x7F;
  t.nrcd = (w207c >> 15) & 0x1F;
  t.nrp = (w207c >> 10) & 0x1F;
  t.read_to_write = (w2078 >> 6) & 0x1F;  // bits 11 up hold nRTP on MB1
  t.write_to_read = w2078 & 0x3F;
  // Only MB1 buffers carry nRAS (bits 19:15) and nRTP (bits 14:11) in the 2078 word. For other
  // types those fields keep their defaults, and the checks skip them.
  t.has_ras_rtp = type == BufferType::MB1;
  if (t.has_ras_rtp) {
    t.nras = (w2078 >> 15) & 0x1F;
    t.nrtp = (w2078 >> 11) & 0xF;
  }
  // The 3070 word packs nRFC in bits 23:16, the auto-refresh enable in bit 15 and the refresh
  // interval, in clocks, in bits 14:0.
  t.nrfc = (w3070 >> 16) & 0xFF;
  t.auto_refresh = (w3070 >> 15) & 1;
  t.interval = w3070 & 0x7FFF;
  return t;
}

BufferTimings buffer_timings(const MemoryBuffer& buffer, int port) {
  const u8 p = static_cast<u8>(port);
  return decode_buffer_timings(buffer.peek(p, 2, 0x78), buffer.peek(p, 2, 0x7C), buffer.peek(p, 3, 0x70),
                               buffer.type());
}

// ------------------------------------------------- controller refresh

u32 McRefresh::ranks() const { return static_cast<u32>(std::popcount(rank_bits)); }

// The controller's time unit is 2^x + 1 clocks (see the header and the README).
u64 McRefresh::tick_clocks() const { return u64(period) * ((u64(1) << unit_log2) + 1); }

McRefresh decode_mc_refresh(u32 a, u32 b) {
  McRefresh r;
  // The first register holds the 16 rank bits in bits 27:12, the period in 11:4 and the unit's
  // log2 in 3:0. The second register's bits 6:1 hold ranks per tick minus one.
  r.rank_bits = static_cast<u16>(a >> 12);
  r.period = (a >> 4) & 0xFF;
  r.unit_log2 = a & 0xF;
  r.ranks_per_tick = ((b >> 1) & 0x3F) + 1;
  return r;
}

std::optional<u64> mc_refresh_interval_ps(const McRefresh& r, u32 r0_50, u32 r2_64) {
  const u64 ratio = r0_50 & 0x7F, num = r2_64 & 0x1F, den = (r2_64 >> 5) & 0x1F;
  // Returns nullopt when the ratio, the numerator, the denominator or the rank bits are zero.
  if (!ratio || !num || !den || !r.ranks()) return std::nullopt;
  // One clock = 1e12 / (ratio x 400e6 / 3 x num / den) ps = 7500 x den / (ratio x num) ps.
  const u64 q = u64(ratio) * num * r.ranks_per_tick;
  // Rounds up the average time between refreshes of one rank. Take ratio 12, num 1, den 1, period
  // 100 and unit_log2 3: a tick is 100 × 9 = 900 clocks. With 2 ranks and 1 per tick, q = 12, and
  // the result is (900 × 2 × 7500 + 11) / 12 = 1,125,000 ps.
  return (r.tick_clocks() * r.ranks() * 7500 * den + q - 1) / q;
}

// ------------------------------------------------ which ranks are in use

bool BranchInUse::any() const {
  for (const auto& d : ranks)
    for (u8 r : d)
      if (r) return true;
  return false;
}

BranchInUse branch_in_use(const DiscoveryListBytes& list, int socket, int branch) {
  using L = DiscoveryListBytes;
  BranchInUse u;
  // A socket without a hub in the list yields an empty result whose `listed` stays false.
  const int h = list.hub_of_socket(socket);
  if (h < 0) return u;
  const u32 hub = list.hub(h);
  // Looks at no more than two branch entries of the hub and takes those whose branch ID matches. A
  // second match overwrites the status and adds its ranks.
  for (int k = 0; k < list.byte(hub + L::kNumOfBr) && k < 2; ++k) {
    const u32 br = list.branch(h, k);
    if (list.byte(br + L::kBranchId) != branch) continue;
    u.listed = true;
    u.status = list.dword(br + L::kStatus);
    const int rows = std::min<int>(list.byte(br + L::kNumOfDimms), L::kMaxRows);
    for (int j = 0; j < rows; ++j) {
      const u32 r = list.row(br, j);
      // Invalid and failed rows are ignored. The row number's bit 0 is the DDR channel and its bit
      // 1 the slot, so row 3 fills ranks[1][1].
      if (!list.byte(r + L::kValid) || list.byte(r + L::kFailed)) continue;
      const int row = list.byte(r + L::kRowNumber) & 3;
      for (int rank = 0; rank < 4; ++rank)
        if (list.byte(r + L::kRanks + 2 * u32(rank))) u.ranks[row & 1][row >> 1] |= static_cast<u8>(1 << rank);
    }
  }
  return u;
}

int refresh_bit(int ddr, int slot, int rank) {
  static constexpr int kRankBase[4] = {0, 8, 4, 12};
  // For example, DDR channel 1, slot 1, rank 2 gives 4 + 1 + 2 = 7, which the messages show as
  // register bit 12 + 7 = 19.
  return kRankBase[rank & 3] + ddr + 2 * slot;
}

std::string rank_name(int s, int b, int c, int d, int slot, int r) {
  return "S" + std::to_string(s) + ".Br" + std::to_string(b) + ".Ch" + std::to_string(c) + ".Ddr" + std::to_string(d) +
         ".D" + std::to_string(slot) + ".R" + std::to_string(r);
}

ChannelCheckScope channel_scope(const Machine& m) {
  ChannelCheckScope s;
  // Sockets outside 0 to kMemSockets - 1 have no memory to check and are left out.
  for (const ProcessorDesc& p : m.platform().sockets)
    if (p.socket >= 0 && p.socket < kMemSockets) s.sockets.push_back(p.socket);
  return s;
}

// ---------------------------------------------------------- T3

std::vector<std::string> check_channel_timings(const Machine& m, const DiscoveryListBytes& list,
                                               std::string* not_applicable) {
  std::vector<std::string> out;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  // Applies only with a memory model, a working branch and at least one executed mode register
  // write. The first missing condition becomes the reason.
  std::string why = !memory ? "this description has no memory model" : why_no_ranks(m, list);
  if (why.empty() && !any_mrs(*memory)) why = "no mode register write reached a DRAM in this run";
  if (!why.empty()) {
    if (not_applicable) *not_applicable = why;
    return out;
  }
  const std::vector<UsedRank> ranks = used_ranks(m, list);
  // Per port (socket, branch, SMI channel, DDR channel): its CL, CWL and burst from its first rank.
  struct PortSeen {
    bool done = false;
  };
  std::map<int, PortSeen> ports;
  for (const UsedRank& u : ranks) {
    // A rank on a branch without a known clock, or without a buffer, gets one message and no
    // further checks.
    const DdrClock clock = ddr_clock(m, u.socket, u.branch);
    const std::string where = u.name();
    if (!clock.known()) {
      out.push_back(where + ": the branch's clock registers name no DDR clock (R(0,0x54) " +
                    hex(csr(m, u.socket, r_reg(kR0_54, u.branch)), 8) + ", R(2,0x64) " +
                    hex(csr(m, u.socket, r_reg(kR2_64, u.branch)), 8) + ")");
      continue;
    }
    if (!u.buffer) {
      out.push_back(where + ": no memory buffer on the SMI channel");
      continue;
    }
    const SpdDecoded& t = u.truth;
    auto need = [&](const char* what, u64 n, const SpdTime& min, const char* tname) {
      if (!clock.covers(n, min.ps))
        out.push_back(where + ": " + what + " " + std::to_string(n) + " x tCK = " + ps_text(clocks_ps(clock, n)) +
                      " < " + tname + " " + ps_text(min.ps));
    };
    // covers(1, tCKmin) compares a single clock against the DIMM's minimum cycle time.
    if (!clock.covers(1, t.tck_min.ps))
      out.push_back(where + ": tCK " + std::to_string(clock.tck_ps()) + " ps < the DIMM's tCKmin " +
                    ps_text(t.tck_min.ps));
    // The buffer numbers ranks as slot × 4 + rank, so slot 1, rank 2 is its rank 6.
    const MemoryBuffer::RankState& rs = u.buffer->rank(u.ddr, u.slot * 4 + u.rank);
    const bool mr0 = rs.mr_seen[0], mr2 = rs.mr_seen[2];
    if (!mr0 || !mr2) out.push_back(where + ": " + (mr0 ? "MR2" : mr2 ? "MR0" : "MR0 and MR2") + " never reached the rank");
    // Without MR0 the burst is taken as BL8 (half 4), and CL and CWL stay 0, which disables the
    // turnaround checks below.
    int cl = 0, cwl = 0, half = 4;
    if (mr0) {
      cl = mr0_cas_latency(rs.mr[0]);
      half = mr0_burst_half(rs.mr[0]);
      if (!cl) out.push_back(where + ": MR0 " + hex(rs.mr[0], 4) + " holds a reserved CAS latency code");
      else {
        if (!spd_supports_cl(t, unsigned(cl)))
          out.push_back(where + ": MR0 CL " + std::to_string(cl) + " is not in the DIMM's CAS set " + hex(t.cas_mask, 4));
        need("MR0 CL", u64(cl), t.taa, "tAA");
      }
      need("MR0 WR", u64(mr0_write_recovery(rs.mr[0])), t.twr, "tWR");
    }
    if (mr2) {
      cwl = mr2_cas_write_latency(rs.mr[2]);
      if (cwl != jedec_cwl(clock))
        out.push_back(where + ": MR2 CWL " + std::to_string(cwl) + ", the clock " + clock.name() + " needs CWL " +
                      std::to_string(jedec_cwl(clock)));
    }
    // The port's timing words, against every used DIMM on it.
    const int key = ((u.socket * 2 + u.branch) * 2 + u.smi) * 2 + u.ddr;
    // The port's messages drop the trailing ".R<n>" of the rank name.
    const std::string pwhere = where.substr(0, where.rfind(".R"));
    const BufferTimings bt = buffer_timings(*u.buffer, u.ddr);
    auto pneed = [&](const char* what, u64 n, const SpdTime& min, const char* tname) {
      if (!clock.covers(n, min.ps))
        out.push_back(pwhere + ": " + what + " " + std::to_string(n) + " x tCK = " + ps_text(clocks_ps(clock, n)) +
                      " < " + tname + " " + ps_text(min.ps));
    };
    // Once per DIMM: the rank 0 entry (or the first used rank) stands for it.
    PortSeen& seen = ports[key * 2 + u.slot];
    // The key packs socket, branch, SMI and DDR channel, doubled again for the slot; socket 1,
    // branch 0, SMI 1, DDR 0 gives key 10 and entries 20 or 21. The mode register checks above run
    // for every rank; the timing words below run once per DIMM.
    if (seen.done) continue;
    seen.done = true;
    pneed("0x4000207C nWR", bt.nwr, t.twr, "tWR");
    pneed("0x4000207C nRC", bt.nrc, t.trc, "tRC");
    pneed("0x4000207C nRCD", bt.nrcd, t.trcd, "tRCD");
    pneed("0x4000207C nRP", bt.nrp, t.trp, "tRP");
    pneed("0x40003070 nRFC", bt.nrfc, t.trfc, "tRFC");
    if (bt.has_ras_rtp) {
      pneed("0x40002078 nRAS", bt.nras, t.tras, "tRAS");
      pneed("0x40002078 nRTP", bt.nrtp, t.trtp, "tRTP");
    }
    if (mr0 && mr2 && cl) {
      // The write-to-read field is read as CWL + burst half + nWTR. For example, 14 with CWL 6 and
      // half 4 leaves nWTR 4, which must then cover tWTR.
      const int nwtr = int(bt.write_to_read) - cwl - half;
      if (nwtr < 0 || !clock.covers(u64(nwtr), t.twtr.ps))
        out.push_back(pwhere + ": 0x40002078 write to read " + std::to_string(bt.write_to_read) + " = CWL " +
                      std::to_string(cwl) + " + " + std::to_string(half) + " + nWTR " + std::to_string(nwtr) +
                      ", nWTR x tCK = " + ps_text(clocks_ps(clock, u64(std::max(nwtr, 0)))) + " < tWTR " +
                      ps_text(t.twtr.ps));
      // For example, CL 7, CWL 6 and half 4 need a read-to-write field of at least 7 - 6 + 4 + 2 =
      // 7.
      const int rtw = cl - cwl + half + 2;
      if (int(bt.read_to_write) < rtw)
        out.push_back(pwhere + ": 0x40002078 read to write " + std::to_string(bt.read_to_write) + " < CL " +
                      std::to_string(cl) + " - CWL " + std::to_string(cwl) + " + " + std::to_string(half) + " + 2 = " +
                      std::to_string(rtw));
    }
  }
  return out;
}

// ---------------------------------------------------------- T7

std::vector<std::string> check_rank_state(const Machine& m, const DiscoveryListBytes& list,
                                          std::string* not_applicable) {
  std::vector<std::string> out;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  // Uses the same applicability test as the timing check.
  std::string why = !memory ? "this description has no memory model" : why_no_ranks(m, list);
  if (why.empty() && !any_mrs(*memory)) why = "no mode register write reached a DRAM in this run";
  if (!why.empty()) {
    if (not_applicable) *not_applicable = why;
    return out;
  }
  for (const UsedRank& u : used_ranks(m, list)) {
    if (!u.buffer) {
      out.push_back(u.name() + ": no memory buffer on the SMI channel");
      continue;
    }
    const MemoryBuffer::RankState& rs = u.buffer->rank(u.ddr, u.slot * 4 + u.rank);
    std::string wrong;
    auto add = [&](const std::string& w) { wrong += (wrong.empty() ? "" : ", ") + w; };
    if (!rs.exists) add("the DIMM has no such rank");
    if (!rs.initialised) add("not initialised");
    // The rank's clock enable is bit slot + 2 × (rank & 1) of the port's enables, so slot 1 with
    // rank 3 needs bit 3.
    if (!((u.buffer->clock_enables(u.ddr) >> (u.slot + 2 * (u.rank & 1))) & 1))
      add("clock enable " + std::to_string(u.slot + 2 * (u.rank & 1)) + " off (0x40003060 bits 19:16 = " +
          hex(u.buffer->clock_enables(u.ddr), 1) + ")");
    if (u.buffer->dram_reset(u.ddr)) add("DRAM reset held (0x4000307C bit 28)");
    if (!wrong.empty()) out.push_back(u.name() + ": " + wrong);
  }
  // Stray DRAM commands, on every buffer of the run.
  static const char* const kOp[16] = {"?", "?", "?", "MRS", "ZQ", "RC", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?"};
  // Stray commands are reported for every buffer, used or not. Opcode 5 (RC) is worded as reaching
  // no DIMM and the others as reaching no rank.
  for (int i = 0; i < kMemBuffers; ++i) {
    const MemoryBuffer* buf = memory->buffer(i >> 2, (i >> 1) & 1, i & 1);
    if (!buf) continue;
    for (const MemoryBuffer::DramCommand& c : buf->dram_commands()) {
      if (!c.stray) continue;
      char t[32];
      // Command times are printed in milliseconds with three decimals.
      std::snprintf(t, sizeof t, "%.3f ms", double(c.time) / double(kMillisecond));
      out.push_back(buf->id().name() + ".Ddr" + std::to_string(c.port) + ": " + kOp[c.opcode & 15] +
                    " to chip selects " + hex(c.cs_mask, 2) + " at " + t + " reached a chip select without " +
                    (c.opcode == 5 ? "a DIMM" : "a rank") + (c.note.empty() ? "" : " (" + c.note + ")"));
    }
  }
  return out;
}

// ---------------------------------------------------------- T8

std::vector<std::string> check_refresh(const Machine& m, const DiscoveryListBytes& list, std::string* not_applicable) {
  std::vector<std::string> out;
  const MemorySystem* memory = m.find_device<MemorySystem>();
  // Needs no mode register write. It does need some branch in scope whose MC 0x2AF0 is nonzero.
  std::string why = !memory ? "this description has no memory model" : why_no_ranks(m, list);
  if (why.empty()) {
    bool any = false;
    for (int s : channel_scope(m).sockets)
      for (int b = 0; b < 2; ++b) any |= csr(m, s, mc_reg(kMcRefresh, b)) != 0;
    if (!any) why = "no refresh schedule was programmed (MC 0x2AF0 is 0 on every branch)";
  }
  if (!why.empty()) {
    if (not_applicable) *not_applicable = why;
    return out;
  }
  for (int s : channel_scope(m).sockets)
    for (int b = 0; b < 2; ++b) {
      const BranchInUse use = branch_in_use(list, s, b);
      if (!use.working()) continue;
      const std::string br = "S" + std::to_string(s) + ".Br" + std::to_string(b);
      // The controller's schedule.
      const u32 a = csr(m, s, mc_reg(kMcRefresh, b)), c2 = csr(m, s, mc_reg(kMcRefreshControl, b));
      const McRefresh r = decode_mc_refresh(a, c2);
      // `expected` collects the refresh bits of all used ranks, so the later scan can find extra
      // bits.
      u16 expected = 0;
      for (int d = 0; d < 2; ++d)
        for (int sl = 0; sl < 2; ++sl)
          for (int rank = 0; rank < 4; ++rank)
            if ((use.ranks[d][sl] >> rank) & 1) {
              const int bit = refresh_bit(d, sl, rank);
              if (!((r.rank_bits >> bit) & 1))
                out.push_back(br + ": MC 0x2AF0 " + hex(a, 8) + " lacks the refresh bit " + std::to_string(12 + bit) +
                              " of Ddr" + std::to_string(d) + ".D" + std::to_string(sl) + ".R" + std::to_string(rank));
              expected |= static_cast<u16>(1u << bit);
            }
      // A rank that is installed but not in use (its DIMM was dropped, say
      // for an unlike lockstep partner) may keep its refresh: that costs
      // bandwidth, not data. A bit for a rank that does not exist is wrong.
      const MemorySystem* memory = m.find_device<MemorySystem>();
      // Installed ranks are looked up only on SMI channel 0's buffer.
      const MemoryBuffer* buffer = memory ? memory->buffer(s, b, 0) : nullptr;
      auto installed = [&](int bit) {
        // Inverts refresh_bit: bit 7 gives DDR 1, slot 1 and rank 0 | 1 << 1 = 2.
        const int d = bit & 1, sl = (bit >> 1) & 1, rank = (bit >> 3) | (((bit >> 2) & 1) << 1);
        return buffer && buffer->rank(d, sl * 4 + rank).exists;
      };
      // A bit set beyond the used ranks is reported only when no such rank is installed.
      for (int bit = 0; bit < 16; ++bit)
        if (((r.rank_bits & ~expected) >> bit) & 1 && !installed(bit))
          out.push_back(br + ": MC 0x2AF0 " + hex(a, 8) + " sets refresh bit " + std::to_string(12 + bit) +
                        " of a rank that is not installed (Ddr" + std::to_string(bit & 1) + ".D" + std::to_string((bit >> 1) & 1) +
                        ".R" + std::to_string(bit >> 3 | ((bit >> 2) & 1) << 1) + ")");
      const std::optional<u64> mc =
          mc_refresh_interval_ps(r, csr(m, s, r_reg(kR0_50, b)), csr(m, s, r_reg(kR2_64, b)));
      // Only the first matching problem is reported: no interval at all, a zero period, or an
      // average above tREFI.
      if (!mc)
        out.push_back(br + ": the controller refreshes no rank (MC 0x2AF0 " + hex(a, 8) + ", no clock or no rank bit)");
      else if (r.period == 0)
        out.push_back(br + ": MC 0x2AF0 " + hex(a, 8) + " RfrPeriod 0");
      else if (*mc > kTrefiPs)
        out.push_back(br + ": the controller refreshes each rank every " + ps_text(*mc) + " on average (RfrPeriod " +
                      std::to_string(r.period) + ", RfrTimeUnitLog2 " + std::to_string(r.unit_log2) + ", " +
                      std::to_string(r.ranks()) + " ranks, " + std::to_string(r.ranks_per_tick) +
                      " per tick) > tREFI " + ps_text(kTrefiPs));
      // The buffers' auto-refresh, per port with used ranks.
      const DdrClock clock = ddr_clock(m, s, b);
      // Each SMI channel's buffer is checked for each DDR port with a used rank in either slot.
      // The same list bitmap applies to both channels.
      for (int c = 0; c < 2; ++c) {
        const MemoryBuffer* buf = memory->buffer(s, b, c);
        for (int d = 0; d < 2; ++d) {
          if (!use.ranks[d][0] && !use.ranks[d][1]) continue;
          const std::string port = br + ".Ch" + std::to_string(c) + ".Ddr" + std::to_string(d);
          if (!buf) {
            out.push_back(port + ": no memory buffer on the SMI channel");
            continue;
          }
          const BufferTimings bt = buffer_timings(*buf, d);
          if (!bt.auto_refresh) out.push_back(port + ": auto-refresh off (0x40003070 bit 15 clear)");
          // A zero interval is reported on its own; the tREFI comparison runs only when the clock
          // is known.
          if (bt.interval == 0) out.push_back(port + ": refresh interval 0 (0x40003070 bits 14:0)");
          else if (clock.known() && !clock.within(bt.interval, kTrefiPs))
            out.push_back(port + ": refresh interval " + std::to_string(bt.interval) + " x tCK = " +
                          ps_text(clocks_ps(clock, bt.interval)) + " > tREFI " + ps_text(kTrefiPs) + " at " +
                          clock.name());
        }
      }
    }
  return out;
}

}  // namespace sim
