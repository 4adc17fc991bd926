// What the CD dialog and the image dialog share: a file name edit with a browse button and a
// default taken from the package configuration, the overwrite question, and running the image
// tool with the file as its output.
#pragma once

#include <windows.h>

#include "common/Dialog.h"
#include "common/ImageTool.h"
#include "media/ImageName.h"

// The texts and ids that tell the two dialogs apart.
struct ImageFileTexts {
  int fileEdit;
  int browseButton;
  const char* fallbackName;  // when the configuration names no file
  const char* filter;        // '|'-separated, as the Save As box takes it after conversion
  const char* browseTitle;
  const char* successText;
};

class CImageFileDlg : public CDialog {
 public:
  CImageFileDlg(UINT resourceId, const ImageFileTexts& texts, CWindow* parent);
  ~CImageFileDlg() override;

  const char* FileName() const { return fileName_; }

 protected:
  void OnOK() override;

  // The configuration section whose ImageName gives the default ("[CD]", "[HDD]", ...).
  virtual const char* Section() const = 0;
  // The command line of the image, for the firmware version as read.
  virtual void BuildCommandLine(const char* version) = 0;
  // True when the image goes to a temporary file and on to another medium (the CD burner).
  virtual bool UsesTemporaryImage() const { return false; }
  // After a successful build of a temporary image.
  virtual void OnTemporaryImageBuilt() {}

  // Puts the default file name of Section() into fileName_ and the edit.
  void SetDefaultFileName();
  void Browse();

  char fileName_[kImageFileNameSize] = "";
  char imagePath_[MAX_PATH] = "";  // where the tool writes
  char target_[MAX_PATH] = "";     // the user's file (without UsesTemporaryImage)
  bool replacing_ = false;         // target_ exists: imagePath_ is a temporary file beside it
  char commandLine_[kToolCommandLineSize] = "";

 private:
  void OnImageToolDone(int code);

  ImageFileTexts texts_;
  ToolThreadParams* tool_ = nullptr;
};
