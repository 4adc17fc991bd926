/*
 * Translates the "setup" choices into bit fields of extended CMOS bytes, keeping the other bits of
 * each byte, and then fills the setup checksum. Also parses "board" into a BoardDesc.
 */
#include "SetupDesc.h"

#include "DescReader.h"

namespace sim {

namespace {

// Changes only the masked bits, and creates a missing index as 0. For example, 0x12 with mask 0x03
// and value 1 gives 0x11.
void set_bits(std::map<u8, u8>& cmos, u8 index, u8 mask, u8 value) {
  cmos[index] = static_cast<u8>((cmos[index] & ~mask) | (value & mask));
}

}  // namespace

// Absent bytes count as 0, and the sum wraps at 16 bits. The checksum bytes 0x5E and 0x5F are not
// part of the sum.
u16 cmos_setup_checksum(const std::map<u8, u8>& extended) {
  u16 sum = 0;
  for (u8 i = 0x40; i <= 0x5D; ++i) {
    auto it = extended.find(i);
    if (it != extended.end()) sum = static_cast<u16>(sum + it->second);
  }
  return sum;
}

void read_setup(const DescReader& r, const nlohmann::json* setup, std::map<u8, u8>& extended) {
  // Checked before any edit. A raw checksum is then kept as given, even though the edits below can
  // change bytes inside the summed range.
  const bool raw_checksum = extended.count(kCmosChecksumHigh) || extended.count(kCmosChecksumLow);
  // Lets a missing "setup" go through the same path, so only the defaults apply.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& s = setup ? *setup : empty;
  r.only_keys(s, "setup",
              {"interleave", "ras", "margining", "extended_test", "extended_test_flag", "mirror_capable_last_boot",
               "inter_mirror_last_boot"});
  auto flag = [&](const char* key, bool fallback) {
    return s.contains(key) ? r.boolean(s[key], std::string("setup.") + key) : fallback;
  };
  // Keys not given keep what the raw bytes hold; without raw bytes the
  // default server asks for node interleave and no RAS mode.
  if (s.contains("interleave") || !extended.count(kCmosInterleave))
    set_bits(extended, kCmosInterleave, 0x01, flag("interleave", true) ? 1 : 0);
  // The mode takes values 0 to 3 and goes into bits 1-0 of 0x49, leaving the capability bits
  // alone.
  if (s.contains("ras")) {
    const nlohmann::json& v = s["ras"];
    u8 mode = 0;
    if (v == "none") mode = 0;
    else if (v == "sparing") mode = 1;
    else if (v == "mirroring") mode = 2;
    else if (v == "dddc") mode = 3;
    else r.fail("setup.ras", "expected \"none\", \"sparing\", \"mirroring\" or \"dddc\"");
    set_bits(extended, kCmosRasMode, 0x03, mode);
  }
  if (s.contains("mirror_capable_last_boot"))
    set_bits(extended, kCmosRasMode, 0x10, flag("mirror_capable_last_boot", false) ? 0x10 : 0);
  if (s.contains("inter_mirror_last_boot"))
    set_bits(extended, kCmosInterMirror, 0x10, flag("inter_mirror_last_boot", false) ? 0x10 : 0);
  if (s.contains("margining")) set_bits(extended, kCmosMemoryOptions, 0x08, flag("margining", false) ? 0x08 : 0);
  // 0x7E and 0x08 lie outside 0x40-0x5D, so the extended-test and inter-mirror bits do not change
  // the checksum.
  if (s.contains("extended_test"))
    set_bits(extended, kCmosExtendedTest, 0x07, static_cast<u8>(r.number(s["extended_test"], "setup.extended_test", 7)));
  if (s.contains("extended_test_flag"))
    set_bits(extended, kCmosExtendedTest, 0x08, flag("extended_test_flag", false) ? 0x08 : 0);
  if (raw_checksum) return;
  const u16 sum = cmos_setup_checksum(extended);
  // A sum of 0x1234 stores 0x12 at 0x5E and 0x34 at 0x5F.
  extended[kCmosChecksumHigh] = static_cast<u8>(sum >> 8);
  extended[kCmosChecksumLow] = static_cast<u8>(sum);
}

// Each key given overwrites its field; keys not given keep the BoardDesc defaults.
void read_board(const DescReader& r, const nlohmann::json& board, BoardDesc& out) {
  r.only_keys(board, "board", {"id", "id1", "option", "cpu_presence", "no_frequency_limit", "risers",
                               "voltage_restriction", "bmc_release_ms", "semaphore_stolen"});
  if (board.contains("risers")) out.risers = static_cast<u8>(r.number(board["risers"], "board.risers", 0xFF));
  if (board.contains("voltage_restriction"))
    out.voltage_restriction =
        static_cast<u8>(r.number(board["voltage_restriction"], "board.voltage_restriction", 0xFF));
  if (board.contains("bmc_release_ms")) {
    const nlohmann::json& v = board["bmc_release_ms"];
    // "never" empties the optional. Otherwise the value, in milliseconds up to one hour, is stored
    // in nanoseconds.
    if (v == "never")
      out.bmc_release.reset();
    else
      out.bmc_release = static_cast<Nanos>(r.number(v, "board.bmc_release_ms", 3600 * 1000)) * kMillisecond;
  }
  if (board.contains("semaphore_stolen")) {
    const nlohmann::json& f = board["semaphore_stolen"];
    r.only_keys(f, "board.semaphore_stolen", {"semaphore", "after_acquires"});
    if (!f.contains("semaphore")) r.fail("board.semaphore_stolen", "missing \"semaphore\"");
    if (f["semaphore"] == "rmw")
      out.stolen_semaphore = 0x11C;
    else if (f["semaphore"] == "index_data")
      out.stolen_semaphore = 0x120;
    else
      r.fail("board.semaphore_stolen.semaphore", "expected \"rmw\" or \"index_data\"");
    // Without "after_acquires" the count stays at its default of 0.
    if (f.contains("after_acquires"))
      out.stolen_after =
          static_cast<int>(r.number(f["after_acquires"], "board.semaphore_stolen.after_acquires", 1000000));
  }
  if (board.contains("id")) out.id = static_cast<u8>(r.number(board["id"], "board.id", 0x7F));
  if (board.contains("id1")) out.id1 = static_cast<u8>(r.number(board["id1"], "board.id1", 0x0F));
  if (board.contains("option")) out.option = static_cast<u8>(r.number(board["option"], "board.option", 0xFF));
  if (board.contains("cpu_presence"))
    out.cpu_presence = static_cast<u8>(r.number(board["cpu_presence"], "board.cpu_presence", 0xFF));
  if (board.contains("no_frequency_limit"))
    out.no_frequency_limit = r.boolean(board["no_frequency_limit"], "board.no_frequency_limit");
}

}  // namespace sim
