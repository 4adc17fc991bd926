// zebdrive: drives a Windows program from outside for the GUI tests. Runs under Wine as a
// console program; its arguments are a script of steps, executed in order:
//
//   run PATH ARGS          start PATH with ARGS ("-": none; current directory C:\windows)
//   window TITLE           wait for a visible top-level window titled TITLE; it becomes current
//   gone TITLE             wait until no visible window of that title is left
//   count TITLE N          exactly N visible top-level windows are titled TITLE
//   text ID TEXT           the current window's control ID (0: the window itself) reads TEXT
//   settext ID TEXT        put TEXT into control ID (an edit the user types into)
//   enabled ID 0|1         control ID is disabled / enabled
//   focus ID               control ID of the current window has the keyboard focus
//   click ID               post a button click to control ID
//   mouse ID               move the mouse onto control ID and click it with the left button
//   hover ID               move the mouse onto control ID and rest there
//   cursor remember        remember the cursor now shown (put the mouse where the arrow shows)
//   cursor same|other      the cursor now shown is the remembered one / another one
//   key NAME               post a key (return, escape, tab, space or a letter) to the focus
//   char C                 post a character to the focus (menu mnemonics)
//   sys CMD                post WM_SYSCOMMAND CMD (decimal or 0x..) to the current window
//   sysmenu                open the current window's system menu
//   decoy                  show a window of our own and make it the foreground window
//   foreground TITLE       the foreground window is titled TITLE
//   colour ID RRGGBB MIN   inside control ID there is a horizontal run of at least MIN pixels of
//                          that colour (MIN 0: no pixel of that colour at all)
//   near ID RRGGBB N RUN   inside control ID at least N pixels are close to that colour and no
//                          horizontal run of them is longer than RUN (text, but no underline)
//   shot NAME              save the screen as DIR/NAME.bmp (DIR: the ZEB_SHOTS variable)
//   textstart ID TEXT      control ID's text begins with TEXT
//   ended CODE             the most recently started program ends with CODE
//   exit CODE              every started program ends with CODE
//   sleep MS
//
// On the first failing step it prints why, saves the screenshot "failure", ends the programs it
// started and exits with 1.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 10000;
std::vector<PROCESS_INFORMATION> g_started;
HWND g_current = nullptr;
HCURSOR g_rememberedCursor = nullptr;
std::string g_shotDir = ".";

[[noreturn]] void Fail(const std::string& why);

std::string Title(HWND w) {
  char text[512] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}

struct Search {
  const char* title;
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  if (IsWindowVisible(w) && Title(w) == s->title) s->found.push_back(w);
  return TRUE;
}

std::vector<HWND> Windows(const char* title) {
  Search s{title, {}};
  EnumWindows(&Collect, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND WaitWindow(const char* title) {
  for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
    std::vector<HWND> found = Windows(title);
    if (!found.empty()) return found.front();
    Sleep(50);
  }
  return nullptr;
}

HWND Control(int id) {
  if (g_current == nullptr) Fail("no current window");
  if (id == 0) return g_current;
  HWND c = GetDlgItem(g_current, id);
  if (c == nullptr) Fail("no control " + std::to_string(id));
  return c;
}

HWND FocusOf(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// The screen as 32-bit pixels, top-down.
struct Screen {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

Screen Capture() {
  Screen s;
  s.width = GetSystemMetrics(SM_CXSCREEN);
  s.height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, s.width, s.height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, s.width, s.height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = s.width;
  info.bmiHeader.biHeight = -s.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  s.pixels.resize(static_cast<size_t>(s.width) * s.height);
  GetDIBits(memory, bitmap, 0, s.height, s.pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return s;
}

void SaveShot(const std::string& name) {
  Screen s = Capture();
  std::string path = g_shotDir + "\\" + name + ".bmp";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return;
  }
  const DWORD imageSize = static_cast<DWORD>(s.pixels.size() * 4);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + imageSize;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = s.width;
  info.biHeight = -s.height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  info.biSizeImage = imageSize;
  std::fwrite(&file, sizeof file, 1, f);
  std::fwrite(&info, sizeof info, 1, f);
  for (DWORD& pixel : s.pixels) pixel |= 0xFF000000;  // opaque
  std::fwrite(s.pixels.data(), 4, s.pixels.size(), f);
  std::fclose(f);
  std::printf("screenshot %s\n", path.c_str());
}

void EndStarted() {
  for (PROCESS_INFORMATION& p : g_started) {
    if (WaitForSingleObject(p.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(p.hProcess, 99);
  }
}

std::string g_step;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "FAILED at '%s': %s\n", g_step.c_str(), why.c_str());
  SaveShot("failure");
  EndStarted();
  std::exit(1);
}

// A control's text, asked from its own process (edit controls keep theirs to themselves).
std::string ControlText(HWND w) {
  static char text[65536];
  DWORD_PTR length = 0;
  text[0] = '\0';
  if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_BLOCK,
                           kWaitMs, &length)) {
    Fail("no answer to WM_GETTEXT");
  }
  return std::string(text, length);
}

POINT CentreOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void MoveMouse(HWND w) {
  POINT p = CentreOf(w);
  SetCursorPos(p.x - 3, p.y);
  Sleep(30);
  SetCursorPos(p.x, p.y);
  Sleep(30);
}

WORD KeyCode(const std::string& name) {
  if (name == "return") return VK_RETURN;
  if (name == "escape") return VK_ESCAPE;
  if (name == "tab") return VK_TAB;
  if (name == "space") return VK_SPACE;
  if (name.size() == 1) return static_cast<WORD>(toupper(static_cast<unsigned char>(name[0])));
  Fail("unknown key " + name);
}

LRESULT CALLBACK DecoyProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// Lets the decoy window handle its messages while the driver waits.
void Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  } while (GetTickCount() < end);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* dir = std::getenv("ZEB_SHOTS")) g_shotDir = dir;
  for (size_t at = g_shotDir.find('\\', 3); at != std::string::npos; at = g_shotDir.find('\\', at + 1)) {
    CreateDirectoryA(g_shotDir.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(g_shotDir.c_str(), nullptr);
  // A failure picture belongs to the run that failed.
  DeleteFileA((g_shotDir + "\\failure.bmp").c_str());
  DeleteFileA((g_shotDir + "\\failure.png").c_str());
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  auto next = [&]() -> std::string {
    if (i >= args.size()) Fail("missing argument");
    return args[i++];
  };
  while (i < args.size()) {
    const std::string verb = args[i++];
    g_step = verb;
    if (verb == "run") {
      std::string path = next(), params = next();
      g_step += " " + path + " " + params;
      std::string commandLine = "\"" + path + "\"" + (params == "-" ? "" : " " + params);
      STARTUPINFOA si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          "C:\\windows", &si, &pi)) {
        Fail("cannot start, error " + std::to_string(GetLastError()));
      }
      g_started.push_back(pi);
    } else if (verb == "window") {
      std::string title = next();
      g_step += " " + title;
      g_current = WaitWindow(title.c_str());
      if (g_current == nullptr) Fail("no such window");
      Pump(150);  // let it finish painting
    } else if (verb == "gone") {
      std::string title = next();
      g_step += " " + title;
      DWORD waited = 0;
      while (!Windows(title.c_str()).empty() && waited < kWaitMs) {
        Sleep(50);
        waited += 50;
      }
      if (!Windows(title.c_str()).empty()) Fail("still there");
    } else if (verb == "count") {
      std::string title = next();
      int n = std::atoi(next().c_str());
      g_step += " " + title;
      int found = static_cast<int>(Windows(title.c_str()).size());
      if (found != n) Fail("found " + std::to_string(found) + ", expected " + std::to_string(n));
    } else if (verb == "text") {
      int id = std::atoi(next().c_str());
      std::string expected = next();
      g_step += " " + std::to_string(id);
      std::string text = ControlText(Control(id));
      if (expected != text) Fail("reads '" + std::string(text) + "', expected '" + expected + "'");
    } else if (verb == "settext") {
      int id = std::atoi(next().c_str());
      std::string value = next();
      g_step += " " + std::to_string(id);
      SendMessageA(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
    } else if (verb == "textstart") {
      int id = std::atoi(next().c_str());
      std::string expected = next();
      g_step += " " + std::to_string(id);
      std::string text = ControlText(Control(id));
      if (text.compare(0, expected.size(), expected) != 0) {
        Fail("reads '" + text.substr(0, 200) + "', expected '" + expected + "...'");
      }
    } else if (verb == "enabled") {
      int id = std::atoi(next().c_str());
      bool expected = next() == "1";
      g_step += " " + std::to_string(id);
      if ((IsWindowEnabled(Control(id)) != FALSE) != expected) Fail("wrong state");
    } else if (verb == "focus") {
      int id = std::atoi(next().c_str());
      g_step += " " + std::to_string(id);
      HWND focus = FocusOf(g_current);
      if (focus != Control(id)) Fail("focus is on control " + std::to_string(GetDlgCtrlID(focus)));
    } else if (verb == "click") {
      int id = std::atoi(next().c_str());
      g_step += " " + std::to_string(id);
      PostMessageA(Control(id), BM_CLICK, 0, 0);
      Pump(100);
    } else if (verb == "mouse" || verb == "hover") {
      int id = std::atoi(next().c_str());
      g_step += " " + std::to_string(id);
      HWND c = Control(id);
      MoveMouse(c);
      Pump(100);
      if (verb == "mouse") {
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, in, sizeof(INPUT));
        Pump(100);
      }
    } else if (verb == "cursor") {
      // Cursor handles belong to the process that loaded them, so shapes are told apart by
      // comparing with one remembered over a place where the program shows the arrow.
      std::string what = next();
      g_step += " " + what;
      auto current = [] {
        CURSORINFO info{};
        info.cbSize = sizeof info;
        GetCursorInfo(&info);
        return info.hCursor;
      };
      auto wiggle = [](int k) {
        POINT p;
        GetCursorPos(&p);
        SetCursorPos(p.x + (k % 2 ? 1 : -1), p.y);  // a move makes the window set it again
        Pump(50);
      };
      if (what == "remember") {
        for (int k = 0; k < 4; ++k) wiggle(k);
        g_rememberedCursor = current();
      } else if (what == "same") {
        for (int k = 0; k < 6; ++k) wiggle(k);
        if (current() != g_rememberedCursor) Fail("another cursor is shown");
      } else {
        bool ok = false;
        for (int k = 0; k < 40 && !ok; ++k) {
          ok = current() != g_rememberedCursor;
          if (!ok) wiggle(k);
        }
        if (!ok) Fail("the remembered cursor is still shown");
      }
    } else if (verb == "key" || verb == "char") {
      std::string name = next();
      g_step += " " + name;
      HWND focus = FocusOf(g_current);
      if (focus == nullptr) focus = g_current;
      if (verb == "key") {
        WORD vk = KeyCode(name);
        PostMessageA(focus, WM_KEYDOWN, vk, 1);
        PostMessageA(focus, WM_KEYUP, vk, 0xC0000001);
      } else {
        PostMessageA(focus, WM_CHAR, static_cast<unsigned char>(name[0]), 1);
      }
      Pump(150);
    } else if (verb == "sys") {
      std::string cmd = next();
      g_step += " " + cmd;
      PostMessageA(Control(0), WM_SYSCOMMAND, std::strtoul(cmd.c_str(), nullptr, 0), 0);
      Pump(100);
    } else if (verb == "sysmenu") {
      PostMessageA(Control(0), WM_SYSCOMMAND, SC_KEYMENU, ' ');
      Pump(300);
    } else if (verb == "decoy") {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DecoyProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "ZebDriveDecoy";
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      RegisterClassA(&wc);
      HWND decoy = CreateWindowExA(0, "ZebDriveDecoy", "zebdrive decoy", WS_OVERLAPPEDWINDOW, 20, 20,
                                   300, 200, nullptr, nullptr, wc.hInstance, nullptr);
      ShowWindow(decoy, SW_SHOW);
      SetForegroundWindow(decoy);
      Pump(200);
      if (GetForegroundWindow() != decoy) Fail("the decoy did not come to the foreground");
    } else if (verb == "foreground") {
      std::string title = next();
      g_step += " " + title;
      bool ok = false;
      for (int tries = 0; tries < 40 && !ok; ++tries) {
        ok = Title(GetForegroundWindow()) == title;
        if (!ok) Pump(50);
      }
      if (!ok) Fail("the foreground window is '" + Title(GetForegroundWindow()) + "'");
    } else if (verb == "colour" || verb == "near") {
      int id = std::atoi(next().c_str());
      const DWORD wanted = std::strtoul(next().c_str(), nullptr, 16);  // captures hold 0xRRGGBB
      const int minimum = std::atoi(next().c_str());
      const int maxRun = verb == "near" ? std::atoi(next().c_str()) : 0;
      g_step += " " + std::to_string(id);
      const int tolerance = verb == "near" ? 0x20 : 0;
      auto matches = [&](DWORD px) {
        for (int shift = 0; shift < 24; shift += 8) {
          int a = static_cast<int>((px >> shift) & 0xFF), b = static_cast<int>((wanted >> shift) & 0xFF);
          if (std::abs(a - b) > tolerance) return false;
        }
        return true;
      };
      // The window may still be painting on a busy machine: look again for a while.
      bool ok = false;
      for (int attempt = 0; attempt < 20 && !ok; ++attempt) {
        if (attempt > 0) Pump(150);
        RECT r;
        GetWindowRect(Control(id), &r);
        Screen s = Capture();
        int longest = 0, total = 0;
        for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, s.height); ++y) {
          int run = 0;
          for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, s.width); ++x) {
            if (matches(s.At(x, y))) {
              ++total;
              longest = std::max(longest, ++run);
            } else {
              run = 0;
            }
          }
        }
        std::printf("colour %06lx in control %d: %d pixels, longest run %d\n",
                    static_cast<unsigned long>(wanted), id, total, longest);
        ok = verb == "near" ? total >= minimum && longest <= maxRun
                            : (minimum == 0 ? total == 0 : longest >= minimum);
      }
      if (!ok) Fail("colour check failed");
    } else if (verb == "shot") {
      std::string name = next();
      g_step += " " + name;
      SaveShot(name);
    } else if (verb == "exit" || verb == "ended") {
      DWORD expected = std::strtoul(next().c_str(), nullptr, 0);
      if (g_started.empty()) Fail("nothing was started");
      size_t first = verb == "ended" ? g_started.size() - 1 : 0;
      for (size_t k = first; k < g_started.size(); ++k) {
        PROCESS_INFORMATION& p = g_started[k];
        if (WaitForSingleObject(p.hProcess, kWaitMs) != WAIT_OBJECT_0) Fail("still running");
        DWORD code = 0;
        GetExitCodeProcess(p.hProcess, &code);
        if (code != expected) Fail("exit code " + std::to_string(code));
      }
    } else if (verb == "sleep") {
      Pump(static_cast<DWORD>(std::atoi(next().c_str())));
    } else {
      Fail("unknown step");
    }
    std::printf("ok: %s\n", g_step.c_str());
    std::fflush(stdout);
  }
  EndStarted();
  return 0;
}
