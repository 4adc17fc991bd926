// The custom controls on the real system (run under Wine on the test display): attachment,
// what the option buttons draw enabled and disabled, hover tracking and the read-only edit.
#include "controls/FontStatic.h"
#include "controls/FooButton.h"
#include "controls/ROEdit.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Resource id of the dialog the fixture creates; its items 101, 102, 104 and 105 are the controls
// bound in TestDialog.
constexpr UINT kTestDialog = 900;
constexpr COLORREF kDoor = RGB(140, 90, 50);  // the exit picture's door

// Drains and dispatches the thread's messages every 5 ms until at least ms milliseconds have
// passed, so painting and mouse tracking happen before a test reads pixels or flags; the loop runs
// at least once even for 0.
void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  } while (GetTickCount() < end);
}

class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(kTestDialog) {
    // Each item id is paired with its member here in the constructor, before SetUp calls Create.
    Bind(101, picture);
    Bind(102, disabled);
    Bind(104, link);
    Bind(105, edit);
  }
  FooButton picture, disabled;
  CHoverFontStatic link;
  CROEdit edit;

 protected:
  BOOL OnInitDialog() override {
    // Both buttons get the same picture with magenta as its transparent colour; the tests look for
    // the door colour and for the absence of magenta.
    for (FooButton* b : {&picture, &disabled}) {
      b->SetBitmap(IDB_EXIT, RGB(255, 0, 255));
      b->SetFocusStyle(FooButton::FocusStyle::Rectangle);
      b->SetGradient(true);
    }
    link.SetTextStyle("", 15, RGB(0, 0, 255), controls::kCentre | controls::kUnderline);
    return TRUE;
  }
};

// Screen pixels inside a window, as COLORREF values, row by row.
std::vector<COLORREF> PixelsOf(HWND w, RECT* bounds = nullptr) {
  // The capture copies from the screen, not from the window, so the window has to be shown and
  // uncovered; SetUp shows it and pumps first.
  RECT r;
  GetWindowRect(w, &r);
  if (bounds) *bounds = r;
  const int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, so pixel (x, y) is at index y * width + x, as the
  // tests assume.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> raw(static_cast<size_t>(width) * height);
  GetDIBits(memory, bitmap, 0, height, raw.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  std::vector<COLORREF> pixels;
  // 32-bit BI_RGB pixels hold red in bits 16-23 and blue in the low byte, the reverse of COLORREF,
  // so the channels are swapped back.
  for (DWORD px : raw) pixels.push_back(RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF));
  return pixels;
}

bool Has(const std::vector<COLORREF>& pixels, COLORREF c) {
  for (COLORREF p : pixels) {
    if (p == c) return true;
  }
  return false;
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  // The channels are promoted to int before subtracting, so a negative difference reaches abs
  // intact; every channel must be within tolerance.
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create());
    ShowWindow(dialog.m_hWnd, SW_SHOW);
    // 300 ms of message pumping lets the dialog and its owner-drawn controls paint before a test
    // reads the screen.
    Pump(300);
  }
  TestDialog dialog;
};

TEST_F(ControlsTest, AttachingChangesTheControlsStyles) {
  EXPECT_EQ(GetWindowLongPtrA(dialog.picture.m_hWnd, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_TRUE(dialog.picture.WasDefaultKind());  // the resource made it the default button
  EXPECT_FALSE(dialog.disabled.WasDefaultKind());
  EXPECT_NE(GetWindowLongPtrA(dialog.link.m_hWnd, GWL_STYLE) & SS_NOTIFY, 0);
  EXPECT_EQ(CControl::FromHandle(dialog.edit.m_hWnd), &dialog.edit);
}

TEST_F(ControlsTest, EnabledButtonShowsPictureGradientAndText) {
  RECT r;
  std::vector<COLORREF> pixels = PixelsOf(dialog.picture.m_hWnd, &r);
  EXPECT_TRUE(Has(pixels, kDoor)) << "picture not drawn";
  EXPECT_FALSE(Has(pixels, RGB(255, 0, 255))) << "transparent colour drawn";
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  // Gradient: white at the top, (C8, C8, D8) at the bottom, away from picture and text.
  const COLORREF top = pixels[2 * width + width - 8];
  // Sampled 8 pixels in from the right edge, on the third row and four rows above the bottom; the
  // tolerance of 8 allows for the bands' rounding, whose last band is 201 rather than 200.
  const COLORREF bottom = pixels[(height - 4) * width + width - 8];
  EXPECT_TRUE(Near(top, RGB(255, 255, 255), 8)) << std::hex << top;
  EXPECT_TRUE(Near(bottom, RGB(0xC8, 0xC8, 0xD8), 8)) << std::hex << bottom;
  EXPECT_TRUE(Has(pixels, GetSysColor(COLOR_BTNTEXT)));
}

TEST_F(ControlsTest, DisabledButtonIsEmbossed) {
  RECT r;
  std::vector<COLORREF> pixels = PixelsOf(dialog.disabled.m_hWnd, &r);
  EXPECT_FALSE(Has(pixels, kDoor)) << "picture drawn in its colours";
  // Inside the picture's place (away from the frame) the shape shows in the shadow colour.
  const int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<COLORREF> picture;
  // A 33 by 33 square from x 5 and y (height - 32) / 2, the picture's place plus one pixel; for a
  // 40-pixel-high button that is rows 4 to 36.
  for (int y = (height - 32) / 2; y < (height - 32) / 2 + 33; ++y) {
    for (int x = 5; x < 5 + 33; ++x) picture.push_back(pixels[y * width + x]);
  }
  EXPECT_TRUE(Has(picture, GetSysColor(COLOR_3DSHADOW)));
  EXPECT_TRUE(Has(picture, GetSysColor(COLOR_3DHILIGHT)));
}

TEST_F(ControlsTest, HoverFlagFollowsTheMouse) {
  RECT r;
  GetWindowRect(dialog.link.m_hWnd, &r);
  const int y = (r.top + r.bottom) / 2;
  // Two positions 2 pixels apart make sure the control gets a mouse move at the centre even when
  // the cursor already sat there.
  SetCursorPos((r.left + r.right) / 2 - 2, y);
  Pump(50);
  SetCursorPos((r.left + r.right) / 2, y);
  Pump(200);
  EXPECT_TRUE(dialog.link.IsHovering());
  // 40 pixels below the control, so the pointer is outside it and the hover flag must clear.
  SetCursorPos(r.left + 5, r.bottom + 40);
  Pump(200);
  EXPECT_FALSE(dialog.link.IsHovering());
}

TEST_F(ControlsTest, ReadOnlyEditHasAWhiteBackground) {
  RECT r;
  std::vector<COLORREF> pixels = PixelsOf(dialog.edit.m_hWnd, &r);
  const int width = r.right - r.left;
  // Exact match: the reflected colour handler returns a pure white brush and sets a white text
  // background.
  EXPECT_EQ(pixels[10 * width + 10], RGB(255, 255, 255));
}

}  // namespace
