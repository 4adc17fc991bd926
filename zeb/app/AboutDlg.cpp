/*
 * Fills the About box from the program's version resource and the configuration. VersionBlock
 * loads the running executable's version data once in its constructor, and OnInitDialog queries it
 * for the file version and, when the configuration has no Package entry, for the file description.
 * A failed load leaves the block empty, so every query returns nullptr and the matching control
 * keeps its dialog-template text.
 */
#include "app/AboutDlg.h"

#include "common/Config.h"
#include "common/Report.h"
#include "res/resource.h"

#include <vector>

namespace {

constexpr std::size_t kVersionTextSize = 25;
constexpr std::size_t kProductSize = 128;

// The program's own version resource.
class VersionBlock {
 public:
  VersionBlock() {
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    // n equal to MAX_PATH means the path was cut short, so nothing is loaded rather than asking
    // for the version data of a truncated path.
    if (n == 0 || n >= MAX_PATH) return;
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return;
    data_.resize(size);
    if (!::GetFileVersionInfoA(path, 0, size, data_.data())) data_.clear();
  }

  // The string value at path, or nullptr when it is missing or empty.
  const char* String(const char* path) {
    if (data_.empty()) return nullptr;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(data_.data(), path, &value, &length) || value == nullptr || length == 0) {
      return nullptr;
    }
    const char* text = static_cast<const char*>(value);
    return text[0] != '\0' ? text : nullptr;
  }

 private:
  std::vector<char> data_;
};

}  // namespace

CAboutDlg::CAboutDlg(CWindow* parent) : CDialog(IDD_ABOUT, parent) {}

BOOL CAboutDlg::OnInitDialog() {
  CWaitCursor wait;
  VersionBlock block;
  if (const char* version = block.String("\\StringFileInfo\\040904e4\\FileVersion")) {
    char text[kVersionTextSize];
    FORMAT_BOUNDED(text, sizeof text, false, "Version %s", version);
    SetDlgItemText(IDC_ABOUT_VERSION, text);
  }
  char product[kProductSize] = "";
  if (ConfigLookup(kConfigFile, nullptr, "Package", false, product, sizeof product)) {
    SetDlgItemText(IDC_ABOUT_PRODUCT, product);
  } else if (const char* description = block.String("\\StringFileInfo\\040904e4\\FileDescription")) {
    SetDlgItemText(IDC_ABOUT_PRODUCT, description);
  }
  ::SetFocus(GetDlgItem(IDOK));
  // FALSE because the focus was placed on OK by hand; returning TRUE would let the dialog manager
  // move it to its first control.
  return FALSE;
}
