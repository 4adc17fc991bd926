// FbdMemoryInit: runs on every socket that takes part in the memory stage.
// The SBSP starts each PBSP, hands it the Host and MemSetup packages and
// lets it run; all sockets run their branches at once and meet at the
// rendezvous points; the SBSP then collects each PBSP's hub record.
#include "../frame/Access.h"
#include "../frame/Print.h"
#include "../frame/Registers.h"
#include "MemCheckpoint.h"
#include "MrcAssert.h"
#include "Mrc.h"
#include "Pipe.h"
#include "PipeBus.h"

namespace sillet {

namespace {

constexpr u32 kServedCommands = (1u << PIPE_CMD_READ) | (1u << PIPE_CMD_SIZE) | (1u << PIPE_CMD_EXIT) |
                                (1u << PIPE_CMD_QUERY) | (1u << PIPE_CMD_RELEASE);

MemSetup& SetupOf(const Host& host) { return *static_cast<MemSetup*>(PointerTo(host.MemSetupAddress)); }

MrcStatus RunSocket(Host& host, HubRecord& hub) {
#if !SILLET_IMAGE
  if (SocketRunSeam seam = ActiveSocketRunSeam()) return seam(host, hub);
#endif
  return RunSocketFbdMemoryInit(host, hub);
}

void TraceSocketResult(const HubRecord& hub, MrcStatus status) {
  TraceMessage(TRACE_MRC, "MRC - %s MEMORY INIT STATUS = %08x\n", "\t", status);
  if (status == MRC_SUCCESS) return;
  for (u32 b = 0; b < kBranchesPerHub; ++b) {
    TraceMessage(TRACE_MRC, "MRC - %s MEMORY ERROR(%d)! STATUS = %08x\n", "\t", hub.Branch[b].BranchId,
                 hub.Branch[b].Status);
  }
}

constexpr const char SEND_BACK_TRACE[] = "BIOS - CPU[%d] SENDS PIPE CMD[%d] TO CPU[%d] ==> SEND BACK DATA\n";

// Posts `command` to socket's pipe and waits for the answer.
u32 SendCommand(CsrPipeBus& bus, u8 own, u8 socket, u8 command, const char* format) {
  if (format) TraceMessage(TRACE_MRC, format, own, command, socket);
  u32 word = PipeWord::Post(socket, command);
  return SendPipeCommand(bus, socket, word);
}

u32 Query(CsrPipeBus& bus, u8 own, u8 socket) {
  SendCommand(bus, own, socket, PIPE_CMD_QUERY, SEND_BACK_TRACE);
  return bus.Read(socket, PipeDataRegister);
}

// Starts a parked PBSP at PbspMemoryInitEntry. The parked loop clears its
// PipeStartRegister each time it (re)enters its wait, so the entry is
// written only once the register reads 0: written earlier, the loop's
// clear could wipe it and both sides would wait for ever.
void StartPbsp(CsrPipeBus& bus, u8 socket) {
  while (bus.Read(socket, PipeStartRegister) != 0) {
  }
  bus.Write(socket, PipeStartRegister, AddressOf(reinterpret_cast<const void*>(&PbspMemoryInitEntry)));
}

// Late rendezvous requests: PBSPs that reach a rendezvous after the SBSP
// has finished its own branches are served here until every PBSP answers
// from its command loop.
void ServeLateRendezvous(Host& host, CsrPipeBus& bus, u8 own, const u16* sockets, u32 count) {
  for (;;) {
    u8 pending = 0;
    for (u32 i = 0; i < count; ++i) {
      if (sockets[i] == own) continue;
      const u32 answer = Query(bus, own, static_cast<u8>(sockets[i]));
      pending = CombineRendezvousRequests(pending, static_cast<u8>(answer <= 0xFF ? answer : 0));
    }
    if (pending != 0) PerformRendezvousRequest(host, pending);
    for (u32 i = 0; i < count; ++i) {
      if (sockets[i] == own) continue;
      SendCommand(bus, own, static_cast<u8>(sockets[i]), PIPE_CMD_RELEASE, SEND_BACK_TRACE);
    }
    if (pending == 0) return;
  }
}

void CollectHub(CsrPipeBus& bus, u8 own, u8 socket, MhubDiscoveryList& list) {
  Query(bus, own, socket);  // the PBSP's hub status
  TraceMessage(TRACE_MRC, "MRC - CPU[%d] GETS MEMORY NODE DATA FROM CPU[%d]\n", own, socket);
  MemCheckpoint(socket, 0, kCheckpointNodeData, Tag('M', 'I', 'n', '5'));
  HubRecord& hub = list.Hub[list.NumOfHubs];
  const u32 received = GetPipePackage(bus, socket, &hub, kHubRecordSize);
  if (received == kHubRecordSize) {
    TraceMessage(TRACE_MRC, "MRC - GetPipePackage() of ID[%d]completes. Package[Size=%d] Info:\n", socket,
                 kHubRecordSize);
  } else {
    TraceMessage(TRACE_MRC, "MRC - CPU[%d] HUB RECORD NOT RECEIVED (%d of %d bytes)\n", socket, received,
                 kHubRecordSize);
    MarkHubNotReceived(hub, socket);
  }
  for (u32 b = 0; b < kBranchesPerHub; ++b) {
    TraceMessage(TRACE_MRC, "MRC - CPU[%d] BRANCH[%d] Status = %08x\n", socket, b, hub.Branch[b].Status);
  }
  list.NumOfHubs = static_cast<u8>(list.NumOfHubs + 1);
  SendCommand(bus, own, socket, PIPE_CMD_EXIT, nullptr);
  // The parked loop clears the register when the entry returns.
  while (bus.Read(socket, PipeStartRegister) != 0) {
  }
}

}  // namespace

// A record that did not arrive whole (no size, an oversized one, a failed
// transfer) says nothing about the socket's memory: whatever part of it
// landed is dropped, and the socket is reported as failed rather than
// passed off as a socket whose branches all worked (status 0).
void MarkHubNotReceived(HubRecord& hub, u8 socket) {
  __builtin_memset(&hub, 0, sizeof(hub));
  hub.HubId = socket;
  hub.Status = MRC_GENERAL_FAILURE;
  hub.NumOfBr = kBranchesPerHub;
  for (u8 b = 0; b < kBranchesPerHub; ++b) {
    hub.Branch[b].BranchId = b;
    hub.Branch[b].Status = MRC_GENERAL_FAILURE;
  }
}

u8 AcquireCommandPipe(u8 socket) { return GetSbspSocketId() == socket ? 1 : 0; }

MrcStatus FbdMemoryInit(Host& host) {
  CsrPipeBus bus;
  MemSetup& setup = SetupOf(host);
  const u8 own = host.Socket;
  const u8 sbsp = GetSbspSocketId();
  TraceMessage(TRACE_MRC, "MRC - FbdMemoryInit[START]\n");
  MemCheckpoint(sbsp, 0, kCheckpointMemoryInitStart, Tag('M', 'I', 'n', '1'));

  // One list per socket, the one MemSetup names: on the SBSP MrcMain's, on
  // a PBSP the one its entry set up. Only hub 0 matters on a PBSP.
  MhubDiscoveryList& list = *static_cast<MhubDiscoveryList*>(PointerTo(setup.DiscoveryListAddress));
  __builtin_memset(&list, 0, sizeof(list));
  list.FbdInitMode = host.FbdInitMode;
  list.NumOfHubs = 0;

  const bool isSbsp = AcquireCommandPipe(own) != 0;
  MarkPipeBusy(bus, own);

  u16 sockets[MAX_CPU_SOCKETS] = {};
  u32 count = 0;
  if (!isSbsp) {
    MarkPipeIdle(bus, own);
    u32 posted = 0;
    WaitPipeCommand(bus, own, 1u << PIPE_CMD_RUN, &posted);
    ReplyPipeCommand(bus, own, posted, PIPE_OK, 1, 0);
  } else {
    GetSystemCpuSocketList(sockets, &count);
    for (u32 i = 0; i < count; ++i) {
      const u8 s = static_cast<u8>(sockets[i]);
      if (s == own) continue;
      if (host.FbdInitMode == kInitBySbsp) {
        TraceMessage(TRACE_MRC, "MRC - CPU[%d] RUN MEMORY INIT ON CPU[%d]\n", own, s);
        host.Socket = s;
        HubRecord& hub = list.Hub[list.NumOfHubs];
        const MrcStatus status = RunSocket(host, hub);
        TraceSocketResult(hub, status);
        if (status == MRC_NO_MEMORY) {
          // Not counted: the next socket takes this record, clean.
          __builtin_memset(&hub, 0, sizeof(hub));
        } else {
          list.NumOfHubs = static_cast<u8>(list.NumOfHubs + 1);
        }
      } else {
        TraceMessage(TRACE_MRC, "MRC - Rendezvous PBSP Socket:%x \n", s);
        StartPbsp(bus, s);
        ServePipePackage(bus, s, &host, kHostSize);
        ServePipePackage(bus, s, &setup, kMemSetupSize);
        WaitPipeIdle(bus, s);
        TraceMessage(TRACE_MRC, "MRC - %s CPU[%d] SENDS PIPE CMD[%d] TO CPU[%d]\n", "\t", own, PIPE_CMD_RUN, s);
        SendCommand(bus, own, s, PIPE_CMD_RUN, nullptr);
      }
    }
  }

  // Local run.
  host.Socket = own;
  TraceMessage(TRACE_MRC, "MRC - CPU[%d] RUN MEMORY INIT LOCALLY\n", own);
  HubRecord& local = list.Hub[list.NumOfHubs];
  const MrcStatus localStatus = RunSocket(host, local);
  TraceSocketResult(local, localStatus);
  list.NumOfHubs = static_cast<u8>(list.NumOfHubs + 1);

  MrcStatus status = MRC_SUCCESS;
  if (!isSbsp) {
    status = ServeSbspCommands(own, list);
  } else {
    if (host.FbdInitMode == kInitPerSocket) {
      ServeLateRendezvous(host, bus, own, sockets, count);
      for (u32 i = 0; i < count; ++i) {
        if (sockets[i] == own) continue;
        CollectHub(bus, own, static_cast<u8>(sockets[i]), list);
      }
    }
    if (list.NumOfHubs == 0) MemCheckpoint(own, 0, kCheckpointNoHubs, 0x784E6F4D);
    TraceMessage(TRACE_MRC, "MRC - CPU[%d] STORES A LIST OF MEMORY HUBS(%d)\n", own, list.NumOfHubs);
  }
  bus.Write(sbsp, MrcDoneRegister, kMrcDone);
  TraceMessage(TRACE_MRC, "MRC - FbdMemoryInit[END]:STATUS = %08x\n", status);
  return status;
}

MrcStatus ServeSbspCommands(u8 socket, MhubDiscoveryList& list) {
  CsrPipeBus bus;
  u32 pending = kHubRecordSize;
  const MrcStatus status = list.Hub[0].Status;
  for (;;) {
    u32 posted = 0;
    const u32 command = WaitPipeCommand(bus, socket, kServedCommands, &posted);
    if (command == 1u << PIPE_CMD_READ) {
      if (pending != 0) {
        ServePipePackage(bus, socket, &list.Hub[0], kHubRecordSize);
        pending = 0;
      } else {
        ReplyPipeCommand(bus, socket, posted, PIPE_OK, 1, 0);
      }
    } else if (command == 1u << PIPE_CMD_SIZE) {
      ReplyPipeCommand(bus, socket, posted, PIPE_OK, 1, pending);
    } else if (command == 1u << PIPE_CMD_EXIT) {
      ReplyPipeCommand(bus, socket, posted, PIPE_OK, 1, 0);
      return status;
    } else if (command == 1u << PIPE_CMD_QUERY) {
      bus.Write(socket, PipeDataRegister, status);
      ReplyPipeCommand(bus, socket, posted, PIPE_OK, 4, 0);
    } else {
      ReplyPipeCommand(bus, socket, posted, PIPE_OK, 1, 0);
    }
  }
}

void PbspMemoryInitEntry() {
  CsrPipeBus bus;
  const u8 own = GetLocalSocketId();
  MarkPipeBusy(bus, own);
  Host host;
  MemSetup setup;
  MhubDiscoveryList list;
  // A PBSP that cannot receive its packages stops here; the SBSP waits for
  // it in the pipe.
  if (ReceivePipePackage(bus, own, &host, kHostSize) != PIPE_OK) HaltForever();
  if (ReceivePipePackage(bus, own, &setup, kMemSetupSize) != PIPE_OK) HaltForever();
  host.MemSetupAddress = AddressOf(&setup);
  host.Socket = own;
  setup.DiscoveryListAddress = AddressOf(&list);
  FbdMemoryInit(host);
}

void PipeRendezvous(Host& host, u8 request) {
  CsrPipeBus bus;
  const u8 own = GetLocalSocketId();
  if (AcquireCommandPipe(own) == 0) {
    u32 posted = 0;
    WaitPipeCommand(bus, own, 1u << PIPE_CMD_QUERY, &posted);
    bus.Write(own, PipeDataRegister, request);
    ReplyPipeCommand(bus, own, posted, PIPE_OK, 4, 0);
    WaitPipeCommand(bus, own, 1u << PIPE_CMD_RELEASE, &posted);
    ReplyPipeCommand(bus, own, posted, PIPE_OK, 1, 0);
    return;
  }
  // With the SBSP initialising every socket itself no PBSP runs memory
  // code: there is nobody to meet.
  if (host.FbdInitMode == kInitBySbsp) {
    PerformRendezvousRequest(host, request);
    return;
  }
  u16 sockets[MAX_CPU_SOCKETS] = {};
  u32 count = 0;
  GetSystemCpuSocketList(sockets, &count);
  u8 gathered = request == kRendezvousHandSpdBus ? kRendezvousHandSpdBus : kRendezvousTakeSpdBus;
  for (u32 i = 0; i < count; ++i) {
    if (sockets[i] == own) continue;
    const u32 answer = Query(bus, own, static_cast<u8>(sockets[i]));
    gathered = CombineRendezvousRequests(gathered, static_cast<u8>(answer <= 0xFF ? answer : 0));
  }
  PerformRendezvousRequest(host, gathered);
  for (u32 i = 0; i < count; ++i) {
    if (sockets[i] == own) continue;
    SendCommand(bus, own, static_cast<u8>(sockets[i]), PIPE_CMD_RELEASE, SEND_BACK_TRACE);
  }
}

}  // namespace sillet
