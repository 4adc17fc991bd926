// What later boot phases keep of the topology: each present socket's node
// word, link words and the first entries of its tree, copied into HostParm.
#include "QpiRc/QpiStage.h"

namespace sillet {

namespace {
constexpr u32 kCpuNodeBits = 0xF;   // valid bit and socket id
constexpr u8 kTreeEntriesKept = 8;
}  // namespace

void CopyTopologyToHostParm(HostParm& block, const SocketData& sd) {
  for (u8 s = 0; s < MAX_CPU_SOCKETS; s++) {
    const CpuRecord& cpu = sd.cpu[s];
    if (!cpu.node.Valid()) continue;
    CpuTopologyRecord& rec = block.CpuTopology[s];
    rec.Node = cpu.node.raw & kCpuNodeBits;
    for (u8 k = 0; k < QPI_CPU_LINKS; k++) rec.Link[k] = cpu.link[k].raw;
    for (u8 t = 0; t < kTreeEntriesKept; t++) rec.Tree[t] = sd.cpuTree[s].node[t].raw;
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    const IohRecord& ioh = sd.ioh[i];
    if (!ioh.node.Valid()) continue;
    IohResourceRecord& rec = block.IohResource[i];
    rec.Node = ioh.node.raw;
    for (u8 j = 0; j < QPI_BXB_PORTS; j++) rec.Link[j] = ioh.link[j].raw;
    for (u8 t = 0; t < kTreeEntriesKept; t++) rec.Tree[t] = sd.iohTree[i].node[t].raw;
  }
}

}  // namespace sillet
