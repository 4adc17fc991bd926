/*
 * Sets up the shared image-file dialog with the CD texts and adds a burn checkbox. When the box is
 * checked, the file field shows the burn text and is disabled, and UsesTemporaryImage returns
 * true. The built image then goes to OnTemporaryImageBuilt, which hands its path to the burn
 * dialog instead of keeping it as a saved ISO file.
 */
#include "media/CDDlg.h"

#include "cd/BurnCD.h"
#include "cd/BurnSequence.h"
#include "common/Report.h"
#include "common/ToolCommand.h"
#include "res/resource.h"

namespace {

const ImageFileTexts kCdTexts = {
    IDC_CD_FILE,
    IDC_CD_BROWSE,
    "bios.iso",
    "ISO Files (*.iso)|*.iso|All Files|*.*||",
    "Select Location for ISO CD Image File",
    "The CD ISO image file was successfully created.",
};

constexpr char kBurnText[] = "Burn CD";

}  // namespace

CCDDlg::CCDDlg(CWindow* parent) : CImageFileDlg(IDD_CD, kCdTexts, parent) {
  OnCommand(IDC_CD_BURN, [this] { OnBurnClicked(); });
}

BOOL CCDDlg::OnInitDialog() {
  CWaitCursor wait;
  SetDefaultFileName();
  // Burning is offered only to an administrator on a machine where at least one CD writer is
  // found.
  EnableDlgItem(IDC_CD_BURN, IsUserAdministrator() && EnumerateCdWriters() != 0);
  return TRUE;
}

void CCDDlg::OnBurnClicked() {
  burn_ = ::IsDlgButtonChecked(m_hWnd, IDC_CD_BURN) == BST_CHECKED;
  if (burn_) {
    ::GetDlgItemTextA(m_hWnd, IDC_CD_FILE, fileName_, sizeof fileName_);
    SetDlgItemText(IDC_CD_FILE, kBurnText);
  } else {
    SetDlgItemText(IDC_CD_FILE, fileName_);
  }
  EnableDlgItem(IDC_CD_FILE, !burn_);
  EnableDlgItem(IDC_CD_BROWSE, !burn_);
}

void CCDDlg::BuildCommandLine(const char* version) {
  BuildCdCommandLine(commandLine_, version, imagePath_);
}

void CCDDlg::OnTemporaryImageBuilt() {
  CBurnCD burn(parent_);
  burn.SetImagePath(imagePath_);
  burn.DoModal();
}
