// Runs the "Burn CD" dialog on its own for the GUI test, with the devices of
// the scenario in ZEB_FAKE_DEVICES:  burn_harness ISO DISC
// Burns a temporary copy of ISO (the dialog deletes it at the end) and exits
// with 0 when the dialog ended with OK, the copy is gone and the fake
// writer's finished disc DISC holds the ISO byte for byte.
#include <windows.h>
#include <commctrl.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cd/BurnCD.h"
#include "tests/fakedev/FakeDevices.h"

namespace {

std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_ANIMATE_CLASS | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  std::istringstream words(commandLine);
  std::string iso, disc;
  words >> iso >> disc;
  if (iso.empty() || disc.empty()) return 2;
  if (!InstallFakeDevicesFromEnvironment()) return 2;

  char dir[MAX_PATH], image[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  if (!::GetTempFileNameA(dir, "~ZN", 0, image) || !::CopyFileA(iso.c_str(), image, FALSE))
    return 2;
  ::DeleteFileA(disc.c_str());

  CBurnCD dialog;
  dialog.SetImagePath(image);
  if (dialog.DoModal() != IDOK) return 3;
  if (::GetFileAttributesA(image) != INVALID_FILE_ATTRIBUTES) return 4;
  return ReadAll(disc) == ReadAll(iso) ? 0 : 5;
}
