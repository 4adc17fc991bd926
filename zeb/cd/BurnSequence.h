// Finding CD writers and burning an ISO image onto a CD-R or CD-RW as one
// Track-At-Once Mode 1 data track. The worker reports to the burn dialog only
// through the host's posted messages and dialog-owned message boxes.
#pragma once

#include <cstdint>

#include "ScsiRequest.h"

// Record handed to the burn worker; allocated by the dialog at Burn and freed
// by it when BurnDone arrives.
struct BurnThreadParams {
  void* owner;       // the burn dialog's window
  DevHandle device;  // the writer, opened by the worker; null until then
  char driveLetter;
  const char* imagePath;  // the ISO image
};

// Bytes per WRITE (10): eight 2048-byte sectors.
constexpr uint32_t kBurnBlockSize = 16384;

// Percentages of the burn steps.
constexpr int kProgressSpeed = 5;
constexpr int kProgressErase = 10;
constexpr int kProgressWriteParameters = 30;
constexpr int kProgressCopyStart = 35;
constexpr int kProgressCopySpan = 50;
constexpr int kProgressEnd = 100;

// Calls back with each writer's entry text "(X:) vendor product"; returns the
// number of writers.
using WriterCallback = void (*)(void* context, const char* entry);
int EnumerateCdWriters(WriterCallback callback = nullptr, void* context = nullptr);

// The worker: 1 on success, 0 otherwise. Always posts BurnDone.
unsigned BurnThread(BurnThreadParams* params);

// Progress while copying: 35 + done * 50 / size.
int CopyProgress(uint64_t size, uint64_t remaining);
