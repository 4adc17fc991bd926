// SCSI pass-through command layer: sends multimedia commands to a drive and
// interprets what it answers. Callers open the device handle themselves.
#pragma once

#include <cstdint>

#include "Cdb.h"
#include "ScsiRequest.h"

// 0 GOOD, -1 CHECK CONDITION, -2 BUSY, -3 RESERVATION CONFLICT, -4 other
// status, positive: system error code of the failed device-control call.
int SendScsiCommand(ScsiRequest& r, DevHandle device);

// 0 when ready, otherwise the last (ASC << 8) | ASCQ.
uint16_t WaitUnitReady(DevHandle device);
// Capacity in bytes, 0 on failure; the last block address only on success.
uint64_t ReadCapacity(DevHandle device, uint32_t* lastLba = nullptr);
uint16_t GetCurrentProfile(DevHandle device);
bool ReadDiscInformation(DevHandle device, uint8_t* info4);
bool IsDiscEmpty(DevHandle device);
bool ModeSense10(uint8_t pageCode, DevHandle device, uint8_t* buffer, uint16_t length);
bool ModeSelect10(DevHandle device, uint8_t* list60);
bool SetWriteParameters(DevHandle device);
bool SetMaximumCdSpeed(DevHandle device);
bool SendOpc(DevHandle device);
bool BlankMinimal(DevHandle device);
bool CloseSession(DevHandle device);
bool SynchronizeCache(DevHandle device);
bool PreventRemoval(DevHandle device, bool prevent);
bool Write10(DevHandle device, uint32_t lba, const void* buffer, uint32_t byteCount,
             uint32_t* transferred = nullptr);
bool Read10(DevHandle device, uint32_t lba, void* buffer, uint32_t byteCount,
            uint32_t* transferred = nullptr);

// Tunables of the two waiting loops.
constexpr unsigned kUnitReadyRetries = 80;  // waits after the first attempt
constexpr unsigned kUnitReadyWaitMs = 500;
constexpr unsigned kCloseSessionAttempts = 21;
constexpr unsigned kCloseSessionWaitMs = 1000;
