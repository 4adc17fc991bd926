/*
 * Lets the user pick the file an image is written to, runs the image tool to build it there, and
 * settles the file once the tool reports back. SetDefaultFileName and Browse fill fileName_ and
 * the edit. OnOK decides where the tool writes: a temporary file in the current folder for a
 * derived dialog that uses a temporary image, a temporary file beside an existing file the user
 * agreed to replace, or the chosen file itself. It then calls BuildCommandLine and starts the tool
 * on commandLine_. The ImageToolDone message leads to OnImageToolDone, which keeps, moves or
 * deletes what the tool left at imagePath_, using the replacing_ and target_ set by OnOK.
 */
#include "media/ImageFileDlg.h"

#include <commdlg.h>

#include <cstring>

#include "common/Config.h"
#include "common/Report.h"
#include "common/Text.h"
#include "common/ToolCommand.h"

namespace {

constexpr char kImageNameKey[] = "ImageName";
constexpr char kTempPrefix[] = "~ZN";
constexpr std::size_t kFilterSize = 64;

// GetFileAttributesA fails for any path it cannot query, so an unreachable path counts as absent
// here.
bool FileExists(const char* path) { return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CImageFileDlg::CImageFileDlg(UINT resourceId, const ImageFileTexts& texts, CWindow* parent)
    : CDialog(resourceId, parent), texts_(texts) {
  // The ImageToolDone handler takes the tool's exit code from wParam; 0 means the image was built.
  OnCommand(texts_.browseButton, [this] { Browse(); });
  OnMessage(ImageToolDone, [this](WPARAM w, LPARAM, LRESULT& result) {
    OnImageToolDone(static_cast<int>(w));
    result = 0;
    return true;
  });
}

CImageFileDlg::~CImageFileDlg() { delete tool_; }

void CImageFileDlg::SetDefaultFileName() {
  char value[kImageFileNameSize] = "";
  ConfigLookup(kConfigFile, Section(), kImageNameKey, false, value, sizeof value);
  char folder[kCurrentFolderLimit];
  // GetCurrentDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
  // so only 0 < n < limit gives a usable folder.
  const DWORD n = ::GetCurrentDirectoryA(sizeof folder, folder);
  const bool readable = n != 0 && n < sizeof folder;
  DefaultImageFileName(value, readable ? folder : nullptr, texts_.fallbackName, fileName_);
  SetDlgItemText(texts_.fileEdit, fileName_);
}

void CImageFileDlg::Browse() {
  ::GetDlgItemTextA(m_hWnd, texts_.fileEdit, fileName_, sizeof fileName_);
  char chosen[kImageFileNameSize];
  // Only the name part goes into the Save As box; the box starts in the current folder given
  // below.
  std::strncpy(chosen, FileNamePart(fileName_), sizeof chosen - 1);
  chosen[sizeof chosen - 1] = '\0';
  char filter[kFilterSize];
  std::strncpy(filter, texts_.filter, sizeof filter - 1);
  filter[sizeof filter - 1] = '\0';
  // strncpy zero-fills the rest of the buffer, so once every '|' is turned into a terminator the
  // list ends in the two terminators the Save As box requires.
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  char folder[MAX_PATH] = "";
  ::GetCurrentDirectoryA(sizeof folder, folder);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = chosen;
  ofn.nMaxFile = sizeof chosen;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = texts_.browseTitle;
  // OFN_NOCHANGEDIR keeps the current folder as it was, and the temporary files that OnOK creates
  // in "." go there.
  ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  // On cancel or error, fileName_ keeps what the edit held.
  if (!::GetSaveFileNameA(&ofn)) return;
  std::strncpy(fileName_, chosen, sizeof fileName_ - 1);
  fileName_[sizeof fileName_ - 1] = '\0';
  SetDlgItemText(texts_.fileEdit, fileName_);
}

// The user's file survives a failed build: when it is to be replaced, the tool writes a
// temporary file beside it, which takes the file's place only once the build has succeeded.
void CImageFileDlg::OnOK() {
  CWaitCursor wait;
  if (HWND main = CWinApp::MainWindow()) ::BringWindowToTop(main);
  ::ShowWindow(m_hWnd, SW_HIDE);
  // Reset on every OK so that a previous run's replacement is not repeated.
  replacing_ = false;
  target_[0] = '\0';

  if (UsesTemporaryImage()) {
    // With a unique number of 0, GetTempFileNameA creates the empty file, so every failure after
    // this point deletes imagePath_.
    if (::GetTempFileNameA(".", kTempPrefix, 0, imagePath_) == 0) {
      ReportLastError(ReportMode::Always, "Failed to create the CD. Create temporary filename",
                      "Error");
      EndDialog(IDOK);
      return;
    }
  } else {
    ::GetDlgItemTextA(m_hWnd, texts_.fileEdit, target_, kImageFileNameSize);
    // The name becomes part of the tool's command line; a refused name ends the dialog with
    // IDCANCEL before any file is created.
    if (!ToolArgumentAllowed(target_)) {
      ReportRefusedToolArgument(m_hWnd, "image file name");
      EndDialog(IDCANCEL);
      return;
    }
    if (FileExists(target_)) {
      char question[MAX_PATH + 64];
      FORMAT_BOUNDED(question, sizeof question, false,
                     "The file %s already exists. Do you want to replace it?", target_);
      if (::MessageBoxA(m_hWnd, question, "File Exists", MB_YESNO | MB_ICONQUESTION) != IDYES) {
        EndDialog(IDCANCEL);
        return;
      }
      char folder[MAX_PATH];
      // The folder part keeps its trailing separator, e.g. "C:\img\a.iso" gives length 7 and
      // "C:\img\"; a bare "a.iso" gives "" and so ".". Keeping the temporary file on the target's
      // volume lets the MoveFileExA call below work, since it does not allow copying across
      // volumes.
      const std::size_t length = static_cast<std::size_t>(FileNamePart(target_) - target_);
      FORMAT_BOUNDED(folder, sizeof folder, false, "%.*s", static_cast<int>(length), target_);
      if (folder[0] == '\0') std::strcpy(folder, ".");
      if (::GetTempFileNameA(folder, kTempPrefix, 0, imagePath_) == 0) {
        ReportLastError(ReportMode::Always, "Create temporary filename", "Error");
        EndDialog(IDOK);
        return;
      }
      replacing_ = true;
    } else {
      // A new file is written by the tool directly; if the tool fails, OnImageToolDone deletes it.
      CopyBounded(imagePath_, sizeof imagePath_, target_);
    }
  }

  char version[kFirmwareVersionSize];
  ReadFirmwareVersion(version);
  if (!ToolArgumentAllowed(version)) {
    ReportRefusedToolArgument(m_hWnd, "firmware version in Version.txt");
    // A temporary file exists only in these two cases; a direct target has not been created yet
    // and is left alone.
    if (UsesTemporaryImage() || replacing_) ::DeleteFileA(imagePath_);
    EndDialog(IDOK);
    return;
  }
  BuildCommandLine(version);
  // The record stays owned by this dialog until ImageToolDone; the destructor deletes it if the
  // dialog ends first.
  tool_ = StartImageTool(m_hWnd, commandLine_);
  if (tool_ == nullptr) {  // StartImageTool has reported it; the tool wrote nothing
    if (UsesTemporaryImage() || replacing_) ::DeleteFileA(imagePath_);
    EndDialog(IDOK);
  }
}

void CImageFileDlg::OnImageToolDone(int code) {
  delete tool_;
  tool_ = nullptr;
  if (code != 0) {
    // The tool has shown its message; whatever it left at the path is not a usable image. A
    // file that was to be replaced was never touched.
    ::DeleteFileA(imagePath_);
  } else if (UsesTemporaryImage()) {
    OnTemporaryImageBuilt();
    ::DeleteFileA(imagePath_);
  } else if (replacing_ && !::MoveFileExA(imagePath_, target_, MOVEFILE_REPLACE_EXISTING)) {
    ReportLastError(ReportMode::Always, "Replacing the image file", "Error");
    ::DeleteFileA(imagePath_);
  } else {
    ::MessageBoxA(m_hWnd, texts_.successText, "Success!", MB_OK | MB_ICONINFORMATION);
  }
  EndDialog(IDOK);
}
