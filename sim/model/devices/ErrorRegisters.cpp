#include "ErrorRegisters.h"

#include "../Machine.h"
#include "../RegisterFile.h"
#include "../fabric/Fabric.h"
#include "LegacyIoh.h"
#include "Uncore.h"

namespace sim {

namespace {

u16 port_block(int p) { return u16(0x8000 + 0x800 * ((p >> 2) & 1) + 0x200 * ((p >> 1) & 1) + 0x20 * (p & 1)); }

// Bits written as 1 clear; `merged` is the written value for a 32-bit write.
void clear_on_one(RegisterFile& regs, u16 offset) {
  regs.on_write(offset, [](Access&, u32 old, u32 merged) { return old & ~merged; });
}

}  // namespace

std::vector<u16> ErrorRegisters::cpu_clear_on_one() {
  std::vector<u16> v;
  for (int p = 0; p < 8; ++p) v.push_back(u16(port_block(p) + 0x8C));
  for (int b = 0; b < 4; ++b) v.push_back(u16(0xA000 + 0x800 * b + 0x90));
  return v;
}

std::vector<u16> ErrorRegisters::ioh_clear_on_one() { return {0x230, 0x2B0}; }

void ErrorRegisters::attach(Machine& machine) {
  for (const ProcessorDesc& p : machine.platform().sockets) {
    RegisterFile& regs = machine.uncore(p.socket)->regs();
    for (u16 offset : cpu_clear_on_one()) clear_on_one(regs, offset);
    for (auto& [offset, value] : p.errors) regs.set_reset(offset, value);
  }
  // Without a fabric the only IOH is the legacy one on bus 0; its errors
  // come with the fabric's description.
  Fabric* fabric = machine.find_device<Fabric>();
  if (!fabric) {
    if (LegacyIoh* legacy = machine.find_device<LegacyIoh>())
      for (u16 offset : ioh_clear_on_one()) clear_on_one(*legacy->registers(0, 20, 2), offset);
    return;
  }
  for (int i : fabric->desc().iohs) {
    RegisterFile* regs = fabric->ioh_registers(i, 20, 2);
    if (!regs) continue;
    for (u16 offset : ioh_clear_on_one()) clear_on_one(*regs, offset);
    auto it = fabric->desc().ioh_errors.find(i);
    if (it == fabric->desc().ioh_errors.end()) continue;
    for (auto& [offset, value] : it->second) regs->set_reset(offset, value);
  }
}

}  // namespace sim
