/*
 * Shows readme.txt from the current directory in a read-only edit with a fixed-pitch font.
 * ShowReadme creates the font, reads the whole file into a null-terminated buffer and sets it as
 * the control's text, or puts an error sentence there instead. The dialog owns the font and
 * deletes it in the destructor after the window is destroyed, so the edit no longer refers to it.
 */
#include "app/ReadMeDlg.h"

#include "res/resource.h"

#include <cstdlib>

namespace {

constexpr char kReadmeFile[] = "readme.txt";
constexpr int kFontPoints = 10;
// Larger files are refused as if there were no memory for them.
constexpr LONGLONG kLargestReadme = 0x7FFFFFFE;

// An open file handle, closed when it goes.
struct FileHandle {
  HANDLE h;
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

}  // namespace

CReadMeDlg::CReadMeDlg(CWindow* parent) : CDialog(IDD_README, parent) {
  Bind(IDC_README_TEXT, text_);
}

CReadMeDlg::~CReadMeDlg() {
  DestroyWindow();
  if (font_ != nullptr) ::DeleteObject(font_);
}

BOOL CReadMeDlg::OnInitDialog() {
  CWaitCursor wait;
  ShowReadme();
  // The focus on OK leaves the text unselected and at its top.
  ::SetFocus(GetDlgItem(IDOK));
  return FALSE;
}

void CReadMeDlg::ShowReadme() {
  HDC screen = ::GetDC(nullptr);
  // A negative height asks for the character height in pixels: 10 points at 96 dpi gives
  // -MulDiv(10, 96, 72) = -13.
  const int height = -::MulDiv(kFontPoints, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
  ::ReleaseDC(nullptr, screen);
  font_ = ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        FIXED_PITCH | FF_MODERN, "Courier New");
  if (font_ != nullptr) text_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);

  FileHandle file{::CreateFileA(kReadmeFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    SetDlgItemText(IDC_README_TEXT, "Error trying to open the readme file.");
    return;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.h, &size)) {
    SetDlgItemText(IDC_README_TEXT, "Error reading the readme file.");
    return;
  }
  if (size.QuadPart == 0) {
    SetDlgItemText(IDC_README_TEXT, "The readme file length is 0.");
    return;
  }
  // Files above kLargestReadme never reach malloc, so size + 1 and the DWORD length below cannot
  // overflow; the extra byte holds the terminator.
  char* content = size.QuadPart <= kLargestReadme
                      ? static_cast<char*>(std::malloc(static_cast<size_t>(size.QuadPart) + 1))
                      : nullptr;
  if (content == nullptr) {
    SetDlgItemText(IDC_README_TEXT, "Memory allocation error trying to read the readme file.");
    return;
  }
  const DWORD length = static_cast<DWORD>(size.QuadPart);
  DWORD read = 0;
  // A short read counts as a failure, since the text would otherwise end early.
  if (!::ReadFile(file.h, content, length, &read, nullptr) || read < length) {
    SetDlgItemText(IDC_README_TEXT, "Error reading the readme file.");
  } else {
    content[length] = '\0';
    SetDlgItemText(IDC_README_TEXT, content);
  }
  std::free(content);
}
