// Truth checks of the DDR channels behind the memory buffers after a boot:
// the timings the buffers and the DRAMs' mode registers really hold at the
// real DDR clock (T3), the state every used rank is left in and the DRAM
// commands that went nowhere (T7), and the refresh the controller and the
// buffers give every rank (T8).
//
// Truth is the description (the DIMMs' SPD timing minima) and the model
// (the clock the branch's SMI links run at, the buffers' registers, the
// mode registers as each DRAM received them, the controller's registers).
// Which ranks the firmware uses is read from the discovery list by its
// offsets (DiscoveryList.h); nothing is read through firmware structures.
// Conventions: sim/README.md, "Links and channels view and checks".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "DiscoveryList.h"
#include "model/memory/MemorySystem.h"

namespace sim {

class Machine;

// ------------------------------------------------------------ the DDR clock

// The DDR clock of a branch as the hardware runs it: the clock point its
// clock registers name (R(0,0x54) bits 5:0, R(2,0x64) bits 9:0; the model's
// board table). The SMI link runs at ratio x 266 2/3 MT/s and the DDR data
// rate is a sixth of that, so tCK = 45000 / ratio ps (ratio 0x12: 2500 ps,
// DDR3-800; 0x16: 2045 5/11 ps, DDR3-978; 0x18: 1875 ps, DDR3-1067).
struct DdrClock {
  u8 ratio = 0;     // 0: the registers name no clock point
  u8 smi_byte = 0;  // the buffer SMI frequency byte of the clock point
  bool known() const { return ratio != 0; }
  u32 tck_ps() const { return ratio ? (45000u + ratio / 2) / ratio : 0; }  // rounded, for display
  // n clocks last at least t picoseconds (exact).
  bool covers(u64 n, u64 t_ps) const { return n * 45000u >= t_ps * ratio; }
  // n clocks last at most t picoseconds (exact).
  bool within(u64 n, u64 t_ps) const { return n * 45000u <= t_ps * ratio; }
  std::string name() const;  // "DDR3-800 (tCK 2500 ps)"
};
DdrClock ddr_clock_of(u32 r0_54, u32 r2_64);
DdrClock ddr_clock(const Machine& m, int socket, int branch);

// The CAS write latency DDR3 asks for at a clock: 5 for tCK >= 2.5 ns, 6
// down to 1.875 ns, 7 down to 1.5 ns, 8 down to 1.25 ns, 9 below.
int jedec_cwl(const DdrClock& clock);

// ----------------------------------------------------- DDR3 mode registers

// CAS latency of MR0 (A6:A4, A2): 5-11 from A2 = 0, 12-16 from A2 = 1; 0
// for a reserved code.
int mr0_cas_latency(u16 mr0);
// Write recovery of MR0 (A11:A9): 16, 5, 6, 7, 8, 10, 12, 14.
int mr0_write_recovery(u16 mr0);
// Half the burst in clocks: 2 with burst chop 4 fixed (A1:A0 = 2), else 4.
int mr0_burst_half(u16 mr0);
// CAS write latency of MR2 (A5:A3 + 5).
int mr2_cas_write_latency(u16 mr2);
// Termination in ohms: MR1 RTT_Nom (A9, A6, A2: RZQ/4, /2, /6, /12, /8), MR2
// RTT_WR (A10:A9: RZQ/4, /2); 0 = off, -1 = reserved.
int mr1_rtt_nom_ohms(u16 mr1);
int mr2_rtt_wr_ohms(u16 mr2);
std::string mr_text(int mr, u16 value);  // "MR0 0x1650 (CL 6, WR 6, BL8)"

// ------------------------------------------------ buffer timing registers

// The buffer's DDR port timing words as the hardware reads them:
// 0x4000207C nWR 31:27, nRC 26:20, nRCD 19:15, nRP 14:10; 0x40002078 read
// to write 11:6, write to read 5:0 (CWL + burst half + nWTR), and on MB1
// nRAS 19:15, nRTP 14:11 (MB2 derives those itself: the bits there are
// fixed); 0x40003070 nRFC 23:16, auto-refresh 15, refresh interval 14:0
// (DRAM clocks).
struct BufferTimings {
  u32 nwr = 0, nrc = 0, nrcd = 0, nrp = 0;
  u32 read_to_write = 0, write_to_read = 0;
  bool has_ras_rtp = false;  // MB1
  u32 nras = 0, nrtp = 0;
  u32 nrfc = 0, interval = 0;
  bool auto_refresh = false;
};
BufferTimings decode_buffer_timings(u32 w2078, u32 w207c, u32 w3070, BufferType type);
BufferTimings buffer_timings(const MemoryBuffer& buffer, int port);

// ------------------------------------------------- controller refresh

// MC 0x2AF0 (rank bits 27:12, RfrPeriod 11:4, RfrTimeUnitLog2 3:0) and MC
// 0x2AF4 (bits 6:1 + 1 ranks refreshed per tick), as the controller runs
// them: it walks the rank bits that are set, serving (bits 6:1 + 1) ranks
// each tick, one tick every RfrPeriod x (2^RfrTimeUnitLog2 + 1) controller
// clocks. A rank's interval is on average tick x ranks / ranks per tick.
struct McRefresh {
  u16 rank_bits = 0;
  u32 unit_log2 = 0, period = 0;
  u32 ranks_per_tick = 1;
  u32 ranks() const;                       // rank bits set
  u64 tick_clocks() const;                 // RfrPeriod x (2^x + 1)
};
McRefresh decode_mc_refresh(u32 mc_2af0, u32 mc_2af4);
// The average refresh interval of one rank in picoseconds (rounded up), at
// the controller clock: the uncore clock (R(0,0x50) bits 6:0 x 133 1/3 MHz)
// x R(2,0x64) bits 4:0 / bits 9:5. Nothing without a clock or a rank.
std::optional<u64> mc_refresh_interval_ps(const McRefresh& r, u32 r0_50, u32 r2_64);

// The largest refresh interval DDR3 allows below 85 degrees: 7.8 us.
constexpr u64 kTrefiPs = 7800000;

// ------------------------------------------------ which ranks are in use

// One branch as the discovery list reports it: its status and, per DDR
// channel and slot, the ranks of valid, not failed rows whose enabled flag
// is set (bit r = rank r). The two SMI channels run in lockstep: a row is
// the DIMM pair at that DDR channel and slot.
struct BranchInUse {
  bool listed = false;
  u32 status = 0;
  std::array<std::array<u8, 2>, 2> ranks{};  // [ddr][slot]
  bool any() const;
  bool working() const { return listed && status == 0 && any(); }
};
BranchInUse branch_in_use(const DiscoveryListBytes& list, int socket, int branch);

// The refresh bit of a rank in MC 0x2AF0 bits 27:12 (bit index in 15:0):
// e = DDR channel + 2 x slot; rank 0 e, rank 1 8 + e, rank 2 4 + e, rank 3 12 + e.
int refresh_bit(int ddr, int slot, int rank);

// ---------------------------------------------------------- the checks

// Each check returns what is wrong (empty: passed); a check that cannot
// apply to the run says why in `not_applicable` (and returns nothing).
struct ChannelCheckScope {
  std::vector<int> sockets;  // the sockets to judge (present ones)
};
ChannelCheckScope channel_scope(const Machine& m);

// T3: for every rank a working branch uses, on both SMI channels: the CAS
// latency of its MR0 is in the DIMM's CAS set and CL x tCK >= tAA; MR0 write
// recovery x tCK >= tWR; MR2 CWL is DDR3's for the clock; the port's nWR,
// nRC, nRCD, nRP, nRFC (and on MB1 nRAS, nRTP) x tCK >= the DIMM's truth;
// nWTR (write to read less CWL and the burst half) x tCK >= tWTR and read to
// write >= CL - CWL + burst half + 2; tCK >= every used DIMM's tCKmin. tCK is
// the real one (DdrClock), not the firmware's table.
std::vector<std::string> check_channel_timings(const Machine& m, const DiscoveryListBytes& list,
                                               std::string* not_applicable = nullptr);

// T7: every rank a working branch uses is initialised, with its clock
// enable on and the DRAM reset off; no DRAM command on any buffer went to a
// chip select without a rank (MRS, ZQ) or without a DIMM (RC).
std::vector<std::string> check_rank_state(const Machine& m, const DiscoveryListBytes& list,
                                          std::string* not_applicable = nullptr);

// T8: every rank a working branch uses has its refresh bit in MC 0x2AF0,
// and no bit is set for a rank that is not used; auto-refresh is on in
// every buffer port with used ranks, and its interval x tCK <= tREFI; the
// controller's average per-rank interval (McRefresh) <= tREFI.
std::vector<std::string> check_refresh(const Machine& m, const DiscoveryListBytes& list,
                                       std::string* not_applicable = nullptr);

// "S0.Br1.Ch0.Ddr1.D0.R1"
std::string rank_name(int socket, int branch, int smi, int ddr, int slot, int rank);

}  // namespace sim
