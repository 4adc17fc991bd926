// Node memory maps built by hand for the RAS policy tests: per node its
// usable GB and up to four DIMM rows, as the gathering step leaves them.
// Fields are set by the byte offsets of the host-visible record.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/host/TraceHook.h"
#include "mrc/map/SystemMemory.h"

namespace rastest {

struct Row {
  unsigned gb = 0;
  unsigned ranks = 2;
  unsigned width = 0;  // device width code: 0 x4, 1 x8
};

struct NodeSpec {
  unsigned node;
  std::vector<Row> rows;   // rows 0.. of the node
  int usable = -1;         // -1: the rows' sum
  unsigned spareCap = 5;   // bit 0 rank-spare capable, bit 2 has memory
};

// SYSTEM_MEMORY offsets: node n at 954 n; Total +0x1A, Usable +0x1C; rows
// of 24 bytes at +0x4A (SizeGb +2, Valid +8, Failed +9, organisation +0x0D);
// TotalMemory 0x24DF; SpareCapability 0x25C5.
inline void Put16(sillet::SystemMemory& m, unsigned offset, unsigned v) {
  auto* b = reinterpret_cast<unsigned char*>(&m);
  b[offset] = static_cast<unsigned char>(v);
  b[offset + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put8(sillet::SystemMemory& m, unsigned offset, unsigned v) {
  reinterpret_cast<unsigned char*>(&m)[offset] = static_cast<unsigned char>(v);
}

inline sillet::SystemMemory BuildMap(std::initializer_list<NodeSpec> nodes) {
  sillet::SystemMemory m;
  std::memset(&m, 0, sizeof m);
  unsigned total = 0;
  for (const NodeSpec& n : nodes) {
    const unsigned base = 954 * n.node;
    unsigned sum = 0;
    for (unsigned r = 0; r < n.rows.size(); ++r) {
      const unsigned row = base + 0x4A + 24 * r;
      const Row& want = n.rows[r];
      if (want.gb == 0) continue;
      Put16(m, row + 2, want.gb);
      Put8(m, row + 8, 1);
      Put8(m, row + 0x0D, want.ranks << 3 | want.width);
      sum += want.gb;
    }
    const unsigned usable = n.usable < 0 ? sum : static_cast<unsigned>(n.usable);
    Put16(m, base + 0x1A, usable);
    Put16(m, base + 0x1C, usable);
    Put8(m, 0x25C5 + n.node, usable ? n.spareCap : 0);
    total += usable;
  }
  Put16(m, 0x24DF, total);
  return m;
}

// Collects the trace channel's lines while alive.
class TraceLines {
 public:
  TraceLines() { sillet::SetTraceHook(&Keep, this); }
  ~TraceLines() { sillet::SetTraceHook(nullptr, nullptr); }
  const std::vector<std::string>& lines() const { return lines_; }
  bool Has(const std::string& text) const {
    for (const std::string& l : lines_)
      if (l == text) return true;
    return false;
  }
  std::string All() const {
    std::string s;
    for (const std::string& l : lines_) s += l;
    return s;
  }

 private:
  static void Keep(void* self, sillet::u32, const char* text) {
    static_cast<TraceLines*>(self)->lines_.push_back(text);
  }
  std::vector<std::string> lines_;
};

}  // namespace rastest
