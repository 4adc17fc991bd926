// Link registers into link words.
#include "QpiRc/QpiAssert.h"
#include "QpiRc/QpiLib.h"
#include "QpiRc/QpiLinkSteps.h"
#include "QpiRc/QpiRouting.h"
#include "frame/Registers.h"
#include "frame/Timer.h"

namespace sillet {

namespace {

constexpr u32 kPboxStatus = 0x80;       // bit 0 link ready
// Worst case for RetrainUntilUp: 50 attempts, each with up to 5 polls of 1 ms and a 10 ms wait
// after the retrain, about 750 ms in all.
constexpr u32 kRetryLimit = 50;
constexpr u32 kReadyPolls = 5;
constexpr u32 kReadyPollUs = 1000;
constexpr u32 kRetrainWaitUs = 10000;

// Bus, device and function are all 0, and the offset is cut to 16 bits, so block offsets must fit
// in a u16.
u32 ReadCsr(u8 socket, u32 offset) { return CsrRead32(socket, 0, 0, u16(offset)); }

// The link state is bits 27:24 of the register at 0x48 in the port's router block.
u32 LinkState(u8 socket, u8 port) { return (ReadCsr(socket, RouterPortBlock(port) + 0x48u) >> 24) & 0xF; }

// Early steppings of model 15 may need a retrain before the link comes up.
void RetrainUntilUp(u8 socket, u8 port, u8 pbox) {
  const u32 status = PboxBlock(pbox) + kPboxStatus;
  for (u32 attempt = 0; attempt < kRetryLimit; attempt++) {
    u32 value = ReadCsr(socket, status);
    // Stops polling once bit 0 is set, an all-ones value is read, or five polls have passed.
    for (u32 poll = 0; poll < kReadyPolls && !(value & 1) && value != 0xFFFFFFFFu; poll++) {
      QpiStallMicroseconds(kReadyPollUs);
      value = ReadCsr(socket, status);
    }
    // Only a link that is not up, while the status reads ready and is not all ones, gets a
    // retrain; every other case returns here.
    if (LinkState(socket, port) == LINK_STATE_UP || !(value & 1) || value == 0xFFFFFFFFu) return;
    StartCpuLinkRetrain(socket, pbox, RETRAIN_KEEP_VALUE);
    QpiStallMicroseconds(kRetrainWaitUs);
    if ((ReadCsr(socket, status) & 1) && LinkState(socket, port) == LINK_STATE_UP) return;
  }
}

// Peer fields shared by CPU and IOH link registers.
LinkWord PeerWord(u32 peer, u32 attributes, u32 oddId) {
  // Example: peer 0x2A5 has bits 9:8 = 2, so peerId is 4, or 5 when oddId is nonzero; bits 7:5 = 5
  // make the peer a CPU, and bits 2:0 give port 5.
  const u8 peerId = u8(2 * ((peer >> 8) & 3) + (oddId != 0 ? 1 : 0));
  const u8 peerType = ((peer >> 5) & 7) != 0 ? SOCKET_TYPE_CPU : SOCKET_TYPE_IOH;
  return LinkWord::Make(peerId, peerType, u8(peer & 7), u8((attributes >> 2) & 3), u8(attributes & 3));
}

}  // namespace

void ReadCpuLinks(SocketData& sd, u8 SocId, u8 cpuModel, u8 stepping, QpiCheckpointHook checkpoint) {
  QPI_ASSERT(SocId < MAX_CPU_SOCKETS, QPI_SRC_LINKS, 2142);
  CpuRecord& cpu = sd.cpu[SocId];
  for (u8 k = 0; k < QPI_CPU_LINKS; k++) {
    const u8 port = LinkIndexToRboxPort(k);
    const u8 pbox = RboxPortToPboxIndex(port);
    if (checkpoint) checkpoint(u8(1u << SocId), SOCKET_TYPE_CPU, u8(1u << k), QPI_KEEP, 2);
    // Only model 15 at stepping 0 or 1 runs the retrain loop.
    if (cpuModel == 15 && stepping <= 1) RetrainUntilUp(SocId, port, pbox);

    // Cleared first, so a link that is down stays zero in the record.
    cpu.link[k] = LinkWord{0};
    if (LinkState(SocId, port) != LINK_STATE_UP) continue;
    const u32 block = RouterPortBlock(port);
    const LinkWord lw = PeerWord(ReadCsr(SocId, block + 0x4C), ReadCsr(SocId, block + 0x50),
                                 ReadCsr(SocId, block + 0x58));
    // The peer id is checked against the socket count for its type before the word is stored; on a
    // failed check the hook reports and the stage fails.
    if (lw.PeerType() == SOCKET_TYPE_CPU && lw.PeerSocId() >= MAX_CPU_SOCKETS) {
      if (checkpoint) checkpoint(u8(1u << SocId), SOCKET_TYPE_CPU, u8(1u << k), 0xDC, 9);
      QPI_FAIL(QPI_SRC_LINKS, 2285);
    }
    if (lw.PeerType() == SOCKET_TYPE_IOH && lw.PeerSocId() >= MAX_IOH_SOCKETS) {
      if (checkpoint) checkpoint(u8(1u << SocId), SOCKET_TYPE_CPU, u8(1u << k), 0xDC, 10);
      QPI_FAIL(QPI_SRC_LINKS, 2294);
    }
    cpu.link[k] = lw;
  }
}

void ReadIohLinks(SocketData& sd, u8 SocId, u8 bus) {
  QPI_ASSERT(SocId < MAX_IOH_SOCKETS, QPI_SRC_LINKS, 2344);
  IohRecord& ioh = sd.ioh[SocId];
  for (u8 j = 0; j < QPI_BXB_PORTS; j++) {
    const u32 device = 16u + j;
    ioh.link[j] = LinkWord{0};
    // Device 16+j, function 0. The state uses the same bits 27:24 as the CPU side.
    if (((PciCfgRead32(PciAddress(bus, device, 0, 0xC8)) >> 24) & 0xF) != LINK_STATE_UP) continue;
    const u32 peer = PciCfgRead32(PciAddress(bus, device, 0, 0xCC));
    if (((peer >> 5) & 7) == 0) continue;   // only CPU peers are recorded
    ioh.link[j] = PeerWord(peer, PciCfgRead32(PciAddress(bus, device, 0, 0xD0)),
                           PciCfgRead32(PciAddress(bus, device, 0, 0xD8)));
  }
}

}  // namespace sillet
