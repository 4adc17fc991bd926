/*
 * Sets up the shared image-file dialog to build either a hard-drive or a diskette image. The radio
 * pair sets hardDrive_ and resets the default name, and BuildCommandLine picks the matching tool
 * command from it. The diskette choice is enabled only when the configuration has a [DISKETTE]
 * header.
 */
#include "media/ImageDlg.h"

#include "common/Config.h"
#include "common/ToolCommand.h"
#include "res/resource.h"

namespace {

const ImageFileTexts kImageTexts = {
    IDC_IMAGE_FILE,
    IDC_IMAGE_BROWSE,
    "diags.img",
    "Image Files (*.img)|*.img|All Files|*.*||",
    "Select Location for the Image File",
    "The image file was successfully created.",
};

}  // namespace

CImageDlg::CImageDlg(CWindow* parent) : CImageFileDlg(IDD_IMAGE, kImageTexts, parent) {
  OnCommand(IDC_IMAGE_HDD, [this] { OnTypeClicked(true); });
  OnCommand(IDC_IMAGE_DISKETTE, [this] { OnTypeClicked(false); });
}

BOOL CImageDlg::OnInitDialog() {
  // Each init starts at hard drive, matching the radio button checked next.
  hardDrive_ = true;
  ::CheckRadioButton(m_hWnd, IDC_IMAGE_HDD, IDC_IMAGE_DISKETTE, IDC_IMAGE_HDD);
  SetDefaultFileName();
  EnableDlgItem(IDC_IMAGE_DISKETTE,
                ConfigLookup(kConfigFile, nullptr, "[DISKETTE]", false, nullptr, 0));
  return TRUE;
}

// Each click of a type, even of the one already chosen, puts that type's default name back.
void CImageDlg::OnTypeClicked(bool hardDrive) {
  hardDrive_ = hardDrive;
  SetDefaultFileName();
}

void CImageDlg::BuildCommandLine(const char* version) {
  if (hardDrive_) {
    BuildHddCommandLine(commandLine_, version, imagePath_);
  } else {
    BuildDisketteCommandLine(commandLine_, version, imagePath_);
  }
}
