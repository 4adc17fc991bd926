// Dual-link pruning: of two links between the same two CPUs one is kept for
// routing and the other marked excluded, on both ends of the same cable.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiTopology.h"

namespace sillet {

namespace {

// Link index of CPU `cpu` that carries the excluded link arriving from its
// neighbour `peer`, QPI_NO_PORT when the neighbour excluded none of the
// links between them.
u8 LinkExcludedByPeer(const SocketData& sd, u8 cpu, u8 peer) {
  for (u8 m = 0; m < QPI_CPU_LINKS; m++) {
    const LinkWord lw = sd.cpu[peer].link[m];
    if (lw.Valid() && lw.Excluded() && lw.LeadsTo(cpu, SOCKET_TYPE_CPU))
      return RboxPortToLinkIndex(lw.PeerPort());
  }
  return QPI_NO_PORT;
}

}  // namespace

void PruneDualLinks(SocketData& sd, QpiCheckpointHook checkpoint) {
  for (u8 i = 0; i < MAX_CPU_SOCKETS; i++) {
    CpuRecord& cpu = sd.cpu[i];
    if (!cpu.node.Valid()) continue;
    // One pair per neighbour: j is the lowest link to that neighbour, k the next.
    for (u8 j = 0; j + 1 < QPI_CPU_LINKS; j++) {
      const LinkWord lj = cpu.link[j];
      if (!lj.Valid()) continue;
      bool seenBefore = false;
      for (u8 e = 0; e < j; e++) seenBefore |= cpu.link[e].LeadsTo(lj.PeerSocId(), lj.PeerType());
      if (seenBefore) continue;
      u8 k = j + 1;
      while (k < QPI_CPU_LINKS && !cpu.link[k].LeadsTo(lj.PeerSocId(), lj.PeerType())) k++;
      if (k == QPI_CPU_LINKS) continue;
      for (u8 t = k + 1; t < QPI_CPU_LINKS; t++)
        if (cpu.link[t].LeadsTo(lj.PeerSocId(), lj.PeerType())) QPI_FAIL(QPI_SRC_LIB, 3104);

      if (lj.PeerType() != SOCKET_TYPE_CPU) {
        if (checkpoint) checkpoint(u8(1u << i), SOCKET_TYPE_CPU, QPI_KEEP, 0xDC, 1);
        QPI_FAIL(QPI_SRC_MAIN, 1877);
      }
      const u8 peer = lj.PeerSocId() & 3;
      const u8 mirrored = LinkExcludedByPeer(sd, i, peer);
      if (mirrored != QPI_NO_PORT) {
        if (mirrored != j && mirrored != k) {
          if (checkpoint) checkpoint(u8(1u << i), SOCKET_TYPE_CPU, QPI_KEEP, 0xDA, 5);
          QPI_FAIL(QPI_SRC_MAIN, 1909);
        }
        cpu.link[mirrored].raw |= LinkWord::EXCLUDED;
      } else {
        cpu.link[k].raw |= LinkWord::EXCLUDED;
      }
    }
  }
  for (u8 i = 0; i < MAX_IOH_SOCKETS; i++) {
    const IohRecord& ioh = sd.ioh[i];
    if (!ioh.node.Valid()) continue;
    if (!ioh.link[0].Valid() && !ioh.link[1].Valid()) {
      if (checkpoint) checkpoint(u8(1u << i), SOCKET_TYPE_IOH, QPI_KEEP, 0xDC, 8);
      QPI_FAIL(QPI_SRC_MAIN, 1962);
    }
  }
}

}  // namespace sillet
