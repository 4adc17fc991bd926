/*
 * Draws an owner-drawn push button. PreSubclassWindow replaces the resource's button type with
 * BS_OWNERDRAW, and the reflected WM_DRAWITEM reaches Draw through OnReflect. Draw paints the
 * system push frame, an optional gradient face, the picture without its transparent colour, then
 * the text and the focus rectangle, taking positions from the controls arithmetic. GradientFill
 * comes from msimg32.dll, loaded through one shared counted record; without it the face is painted
 * as solid bands. Setters store the value and repaint only once a window is attached.
 */
#include "controls/FooButton.h"

#include "controls/Layout.h"

#include <vector>

namespace {

using GradientFillFn = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

// Shared by all live buttons: the system's gradient library, loaded by the first button and
// freed by the last.
struct GradientLibrary {
  // The number of constructed buttons: the first loads the library and the last frees it.
  int liveButtons = 0;
  HMODULE module = nullptr;
  GradientFillFn gradientFill = nullptr;
};
GradientLibrary& Library() {
  static GradientLibrary library;
  return library;
}

controls::Box ToBox(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT ToRect(const controls::Box& b) { return {b.left, b.top, b.right, b.bottom}; }

// Moves one COLORREF byte into the high byte of a 16-bit TRIVERTEX channel. For example, the blue
// byte 0xD8 of 0xD8C8C8 (shift 16) becomes 0xD800.
COLOR16 Channel(COLORREF c, int shift) { return static_cast<COLOR16>(((c >> shift) & 0xFF) << 8); }

}  // namespace

FooButton::FooButton() {
  GradientLibrary& lib = Library();
  // The post-increment compares the old count, so only the first button loads the library.
  if (lib.liveButtons++ == 0) {
    char path[MAX_PATH];
    UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
    // 13 is the length of "\\msimg32.dll" plus its terminator. If the path would not fit, the bare
    // name is loaded through the normal search instead.
    if (n > 0 && n < MAX_PATH - 13) {
      lstrcatA(path, "\\msimg32.dll");
      lib.module = ::LoadLibraryA(path);
    } else {
      lib.module = ::LoadLibraryA("msimg32.dll");
    }
    if (lib.module != nullptr) {
      lib.gradientFill =
          reinterpret_cast<GradientFillFn>(::GetProcAddress(lib.module, "GradientFill"));
    }
  }
}

FooButton::~FooButton() {
  GradientLibrary& lib = Library();
  // The pre-decrement frees the library only when the last button goes, and only if it was loaded.
  if (--lib.liveButtons == 0 && lib.module != nullptr) {
    ::FreeLibrary(lib.module);
    lib.module = nullptr;
    lib.gradientFill = nullptr;
  }
}

bool FooButton::HasGradientFill() { return Library().gradientFill != nullptr; }

void FooButton::SetBitmap(UINT bitmapId, COLORREF transparent) {
  bitmapId_ = bitmapId;
  transparent_ = transparent;
  Refresh();
}

void FooButton::SetFocusStyle(FocusStyle style) {
  focusStyle_ = style;
  Refresh();
}

void FooButton::SetGradient(bool on) {
  gradient_ = on;
  Refresh();
}

void FooButton::Refresh() {
  if (m_hWnd != nullptr) Invalidate();
}

void FooButton::PreSubclassWindow() {
  LONG_PTR style = ::GetWindowLongPtrA(m_hWnd, GWL_STYLE);
  const LONG_PTR kind = style & BS_TYPEMASK;
  // Any type other than a plain push button, such as BS_DEFPUSHBUTTON, is remembered before the
  // type bits are replaced.
  defaultKind_ = kind != BS_PUSHBUTTON;
  // With the type bits swapped for BS_OWNERDRAW, the system sends WM_DRAWITEM. SWP_FRAMECHANGED
  // makes the new style take effect.
  style = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW;
  ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, style);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT FooButton::WindowProc(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT client;
      ::GetClientRect(m_hWnd, &client);
      ::FillRect(reinterpret_cast<HDC>(w), &client, ::GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    // A focus change repaints the button so the focus rectangle appears or disappears.
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      LRESULT result = Default(msg, w, l);
      Invalidate();
      return result;
    }
    // Returning TRUE keeps the arrow cursor and stops the default cursor handling.
    case WM_SETCURSOR:
      ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
      return TRUE;
    default:
      return Default(msg, w, l);
  }
}

// Only WM_DRAWITEM is handled; any other message returns false so it gets the usual processing.
bool FooButton::OnReflect(UINT msg, WPARAM, LPARAM l, LRESULT& result) {
  if (msg != WM_DRAWITEM) return false;
  Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
  result = TRUE;
  return true;
}

void FooButton::DrawFace(HDC dc, const RECT& client) {
  // The face is inset by 1 at the top-left and 2 at the bottom-right, so the frame's edges stay
  // visible.
  const controls::Box face = controls::GradientFace(ToBox(client));
  const COLORREF target = mouseTracked_ ? controls::kGradientTracked : controls::kGradientBottom;
  if (GradientFillFn fill = Library().gradientFill) {
    TRIVERTEX v[2] = {};
    v[0].x = face.left;
    v[0].y = face.top;
    // The top vertex is white at full 16-bit intensity, and the bottom vertex carries the target
    // colour.
    v[0].Red = v[0].Green = v[0].Blue = 0xFF00;
    v[1].x = face.right;
    v[1].y = face.bottom;
    v[1].Red = Channel(target, 0);
    v[1].Green = Channel(target, 8);
    v[1].Blue = Channel(target, 16);
    // The rectangle joins vertex 0 to vertex 1, and GRADIENT_FILL_RECT_V blends from top to
    // bottom.
    GRADIENT_RECT rect{0, 1};
    fill(dc, v, 2, &rect, 1, GRADIENT_FILL_RECT_V);
    return;
  }
  // This fallback fills 255 solid bands. For a face 20 pixels high, band i runs from i*20/255 to
  // (i+1)*20/255, so most bands are empty. For a channel of 200, band 254 gets
  // (200-255)*254/255+255 = 201.
  for (int i = 0; i < controls::kGradientBands; ++i) {
    const controls::Band band = controls::GradientBand(face, i, target);
    RECT r = ToRect(band.box);
    HBRUSH brush = ::CreateSolidBrush(band.colour);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
  }
}

// Draws the picture and returns where the text area starts (its right edge, or the client's
// left edge when there is no picture).
int FooButton::DrawPicture(HDC dc, const RECT& client, bool pressed, bool disabled) {
  // Without a bitmap, or if it fails to load, the text starts at the client's left edge.
  if (bitmapId_ == 0) return client.left;
  HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageA(CWinApp::Instance(),
                                                     MAKEINTRESOURCEA(bitmapId_), IMAGE_BITMAP, 0,
                                                     0, LR_CREATEDIBSECTION));
  if (bitmap == nullptr) return client.left;
  BITMAP info;
  ::GetObjectA(bitmap, sizeof info, &info);
  const int width = info.bmWidth;
  const int height = info.bmHeight;
  // The picture sits 5 pixels in from the left and moves one pixel right and down while pressed.
  const controls::Point at = controls::PicturePosition(ToBox(client), height, pressed);

  HDC colourDc = ::CreateCompatibleDC(dc);
  HGDIOBJ oldColour = ::SelectObject(colourDc, bitmap);
  // Mask: 1 where the picture has the transparent colour, 0 where it has its shape.
  HBITMAP mask = ::CreateBitmap(width, height, 1, 1, nullptr);
  HDC maskDc = ::CreateCompatibleDC(dc);
  HGDIOBJ oldMask = ::SelectObject(maskDc, mask);
  ::SetBkColor(colourDc, transparent_);
  ::BitBlt(maskDc, 0, 0, width, height, colourDc, 0, 0, SRCCOPY);

  // For mask blits, 0 bits map to black and 1 bits to white. SRCAND with the mask therefore keeps
  // the background where the colour is transparent and blacks out the shape.
  const COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF oldBack = ::SetBkColor(dc, RGB(255, 255, 255));
  if (disabled) {
    // The shape in the highlight colour one pixel down and right, then in the shadow colour.
    constexpr DWORD kShapeInBrush = 0x00B8074A;  // where the mask is 0: brush, else keep
    const struct {
      int dx;
      int colour;
    } layers[] = {{1, COLOR_3DHILIGHT}, {0, COLOR_3DSHADOW}};
    // The highlight layer is drawn first, offset one pixel in both x and y. The shadow layer then
    // covers it at the true position, which gives the embossed look.
    for (const auto& layer : layers) {
      HGDIOBJ oldBrush = ::SelectObject(dc, ::GetSysColorBrush(layer.colour));
      ::BitBlt(dc, at.x + layer.dx, at.y + layer.dx, width, height, maskDc, 0, 0, kShapeInBrush);
      ::SelectObject(dc, oldBrush);
    }
  } else {
    // Transparent colour left out: XOR the picture in, cut the shape out, XOR it back.
    HBITMAP shape = ::CreateCompatibleBitmap(dc, width, height);
    // This copy gets black wherever the mask is 1, so the SRCPAINT below adds nothing over the
    // background there.
    HDC shapeDc = ::CreateCompatibleDC(dc);
    HGDIOBJ oldShape = ::SelectObject(shapeDc, shape);
    ::BitBlt(shapeDc, 0, 0, width, height, colourDc, 0, 0, SRCCOPY);
    ::SetBkColor(shapeDc, RGB(0, 0, 0));
    ::SetTextColor(shapeDc, RGB(255, 255, 255));
    ::BitBlt(shapeDc, 0, 0, width, height, maskDc, 0, 0, SRCAND);  // transparent -> black
    ::BitBlt(dc, at.x, at.y, width, height, maskDc, 0, 0, SRCAND);    // hole for the shape
    ::BitBlt(dc, at.x, at.y, width, height, shapeDc, 0, 0, SRCPAINT);
    ::SelectObject(shapeDc, oldShape);
    ::DeleteDC(shapeDc);
    ::DeleteObject(shape);
  }
  ::SetTextColor(dc, oldText);
  ::SetBkColor(dc, oldBack);

  ::SelectObject(maskDc, oldMask);
  ::DeleteDC(maskDc);
  ::DeleteObject(mask);
  ::SelectObject(colourDc, oldColour);
  ::DeleteDC(colourDc);
  ::DeleteObject(bitmap);
  // The press offset is taken back so the text start does not move. For example, with client.left
  // 0 and width 16, unpressed at.x is 5 and pressed at.x is 6, and both give 21.
  return (pressed ? at.x - 1 : at.x) + width;
}

void FooButton::Draw(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT client = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;

  // A copy is passed because DrawFrameControl takes a writable rectangle.
  RECT frame = client;
  ::DrawFrameControl(dc, &frame, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0) | (disabled ? DFCS_INACTIVE : 0));
  if (gradient_) DrawFace(dc, client);

  // When the picture is not on the left, the text uses the whole width from the client's left
  // edge.
  const int textStart = pictureLeft_ ? DrawPicture(dc, client, pressed, disabled) : client.left;

  std::vector<char> text(static_cast<size_t>(::GetWindowTextLengthA(m_hWnd)) + 1);
  ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
  // The button's own font is put into the DC that WM_DRAWITEM supplies, and restored afterwards.
  HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(Send(WM_GETFONT)));
  RECT measure{textStart, client.top, client.right, client.bottom};
  constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
  // DT_CALCRECT only measures: it shrinks or grows measure to the text's single-line size without
  // drawing.
  if (measure.right > measure.left) {
    ::DrawTextA(dc, text.data(), -1, &measure, kFormat | DT_CALCRECT);
    controls::Box box;
    if (controls::TextBox(ToBox(client), textStart, measure.right - measure.left,
                          measure.bottom - measure.top, centreText_, pressed, box)) {
      RECT r = ToRect(box);
      // The text box is clipped at the client's right edge, which the one-pixel press offset can
      // push past.
      if (r.right > client.right) r.right = client.right;
      ::SetBkMode(dc, TRANSPARENT);
      // Disabled text is drawn twice: a highlight copy one pixel down and right, then grey text on
      // top.
      if (disabled) {
        RECT raised{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        ::SetTextColor(dc, ::GetSysColor(COLOR_3DHILIGHT));
        ::DrawTextA(dc, text.data(), -1, &raised, kFormat);
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
      } else {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      }
      ::DrawTextA(dc, text.data(), -1, &r, kFormat);
    }
  }
  ::SelectObject(dc, oldFont);

  // The focus rectangle is drawn only with the Rectangle style and while the item has focus. It
  // starts 4 pixels past the text start.
  if (focusStyle_ == FocusStyle::Rectangle && focused) {
    RECT focus = ToRect(controls::FocusBox(ToBox(client), textStart));
    ::DrawFocusRect(dc, &focus);
  }
}
