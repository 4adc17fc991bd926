/*
 * Implements stuck-bit data faults: a readable name for messages, finding the cell and byte a
 * fault hits, forcing its bit into read values, and reading the fault list from the description.
 * apply_stuck_bits calls locate for every fault on every read it is given. A fault named by
 * address therefore follows the decode registers passed in at that moment, and one named by cell
 * does not move.
 */
#include "DataFaults.h"

#include <cstdio>

#include "../DescReader.h"
#include "MemoryParse.h"

namespace sim {

// Either "address 0x..." or the cell name with its byte, then the bit, the value and the start
// time in seconds with six decimals: from = 1.5 s prints "1.500000 s".
std::string StuckBit::name() const {
  char buf[160];
  if (address)
    std::snprintf(buf, sizeof buf, "address 0x%llX", static_cast<unsigned long long>(*address));
  else
    std::snprintf(buf, sizeof buf, "%s byte %u", cell.name().c_str(), byte);
  char tail[96];
  std::snprintf(tail, sizeof tail, " bit %u stuck at %u from %llu.%06llu s", bit, value,
                static_cast<unsigned long long>(from / kSecond),
                static_cast<unsigned long long>(from % kSecond / kMicrosecond));
  return std::string(buf) + tail;
}

std::optional<FaultSpot> locate(const StuckBit& f, const DecodeRegisters& r, int socket) {
  // A cell-named fault needs no decode.
  if (!f.address) return FaultSpot{f.cell, f.byte};
  const Decoded d = decode_address(r, socket, *f.address);
  // An address that decodes to nothing makes the fault miss this read.
  if (!d) return std::nullopt;
  return FaultSpot{d.cell, d.byte};
}

int apply_stuck_bits(const std::vector<StuckBit>& faults, const DecodeRegisters& r, int socket, Nanos now,
                     const DramCell& cell, u32 byte, int n, u64& value, int shift) {
  int forced = 0;
  for (const StuckBit& f : faults) {
    // Faults are inactive before their start time.
    if (now < f.from) continue;
    const std::optional<FaultSpot> spot = locate(f, r, socket);
    // Skips faults in another cell or outside bytes [byte, byte+n) of this one.
    if (!spot || !(spot->cell == cell) || spot->byte < byte || spot->byte >= byte + u32(n)) continue;
    // Bit position inside value: shift 16, read starting at byte 4, fault at byte 6 bit 3 gives 16
    // + 8*2 + 3 = 35.
    const int at = shift + 8 * int(spot->byte - byte) + f.bit;
    const u64 mask = 1ull << at;
    const u64 was = value & mask;
    value = f.value ? (value | mask) : (value & ~mask);
    // Counts only bits that actually changed: a stuck-at-1 bit that already reads 1 is not
    // counted.
    if ((value & mask) != was) ++forced;
  }
  return forced;
}

// Each fault names exactly one of address or cell. In the cell form, omitted rank, bank, row,
// column and byte default to 0.
std::vector<StuckBit> parse_stuck_bits(const DescReader& r, const nlohmann::json& j, const std::string& where) {
  if (!j.is_array()) r.fail(where, "expected a list of stuck bits");
  std::vector<StuckBit> out;
  for (size_t i = 0; i < j.size(); ++i) {
    const nlohmann::json& e = j[i];
    const std::string w = where + "[" + std::to_string(i) + "]";
    r.only_keys(e, w, {"address", "cell", "rank", "bank", "row", "column", "byte", "bit", "value", "from_us"});
    StuckBit f;
    const bool by_address = e.contains("address"), by_cell = e.contains("cell");
    if (by_address == by_cell) r.fail(w, "give either \"address\" or \"cell\"");
    if (by_address) {
      for (const char* k : {"rank", "bank", "row", "column", "byte"})
        if (e.contains(k)) r.fail(w + "." + k, "only with \"cell\" (an address names its cell)");
      // The address is limited to 48 bits.
      f.address = r.number(e["address"], w + ".address", (1ull << 48) - 1);
    } else {
      SlotId slot;
      if (!e["cell"].is_string() || !parse_slot_name(e["cell"].get<std::string>(), slot))
        r.fail(w + ".cell", "expected a slot such as \"socket0.branch0.smi0.ddr0.slot0\"");
      f.cell.socket = u8(slot.socket);
      f.cell.branch = u8(slot.branch);
      f.cell.smi_half = u8(slot.smi);
      f.cell.ddr_channel = u8(slot.ddr);
      f.cell.slot = u8(slot.slot);
      f.cell.rank = u8(e.contains("rank") ? r.number(e["rank"], w + ".rank", 3) : 0);
      f.cell.bank = u8(e.contains("bank") ? r.number(e["bank"], w + ".bank", 7) : 0);
      f.cell.row = u32(e.contains("row") ? r.number(e["row"], w + ".row", 0xFFFF) : 0);
      f.cell.column_line = u32(e.contains("column") ? r.number(e["column"], w + ".column", 0xFFF) : 0);
      f.byte = u32(e.contains("byte") ? r.number(e["byte"], w + ".byte", 31) : 0);
    }
    if (!e.contains("bit")) r.fail(w, "missing \"bit\" (0-7 in the byte)");
    f.bit = u8(r.number(e["bit"], w + ".bit", 7));
    if (!e.contains("value")) r.fail(w, "missing \"value\" (the stuck value, 0 or 1)");
    f.value = u8(r.number(e["value"], w + ".value", 1));
    // from_us is in microseconds (at most 2^40) and is converted to Nanos. Without it, from stays
    // 0 and the fault is active from the start.
    if (e.contains("from_us")) f.from = Nanos(r.number(e["from_us"], w + ".from_us", 1ull << 40)) * kMicrosecond;
    out.push_back(f);
  }
  return out;
}

}  // namespace sim
