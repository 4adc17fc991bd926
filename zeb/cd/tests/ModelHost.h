// The CD layers' host for native tests: drives are writer models, message
// boxes are recorded and answered by the test, sleeping moves the models'
// clocks, and posted messages are kept in order.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../CdHost.h"
#include "../../tests/mmc/MmcWriter.h"

struct ModelDrive {
  char letter;
  mmc::MmcWriter* writer;  // null: a drive that is not a writer model
  unsigned type = kDriveTypeCdrom;
  bool openFails = false;
  unsigned transportError = 0;  // non-zero: every pass-through call fails with it
};

struct RecordedBox {
  std::string text;
  std::string caption;
  unsigned type;
};

struct RecordedPost {
  int percent;         // -1 for BurnDone
  std::string status;  // empty for no change
};

class ModelHost : public CdHost {
 public:
  ModelHost();
  ~ModelHost() override;

  std::vector<ModelDrive> drives;
  bool verbose = false;
  // Answer to each box; OK by default. Called with the box just recorded.
  std::function<int(const RecordedBox&)> answer;

  std::vector<RecordedBox> boxes;
  std::vector<RecordedPost> posts;
  std::vector<std::string> reportedErrors;  // ReportLastError / system error what-texts
  std::vector<ScsiRequest> requests;        // every command as sent
  uint64_t sleptMs = 0;
  bool hidden = false;
  int openDrives = 0;

  bool SawBox(const std::string& text) const;
  std::vector<int> Percentages() const;

  unsigned PassThrough(DevHandle device, ScsiRequest& r) override;
  bool Verbose() const override { return verbose; }
  int Box(void* owner, const char* text, const char* caption, unsigned type) override;
  void ShowSystemError(void* owner, unsigned code, const char* what, const char* caption) override;
  void ReportLastError(void* owner, const char* what, const char* caption) override;
  void Sleep(unsigned milliseconds) override;
  uint32_t LogicalDrives() override;
  unsigned DriveType(char letter) override;
  DevHandle OpenDrive(char letter, bool shareWrite) override;
  bool QueryStorageDescriptor(DevHandle device, uint8_t* buffer, uint32_t size) override;
  void CloseDrive(DevHandle device) override;
  void* OpenImage(const char* path) override;
  uint64_t ImageSize(void* image) override;
  bool ReadImage(void* image, void* buffer, uint32_t size, uint32_t* read) override;
  void CloseImage(void* image) override;
  void PostBurnStatus(void* owner, int percent, const char* text) override;
  void PostBurnDone(void* owner) override;
  void HideWindow(void*) override { hidden = true; }

 private:
  ModelDrive* DriveOf(DevHandle device);
  CdHost* previous_;
};
