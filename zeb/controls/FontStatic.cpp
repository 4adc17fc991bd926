/*
 * Paints a static control's text itself. The setters store the face, height, colour, style bits
 * and background, and ask for a repaint only once a window is attached. WindowProc sends WM_PAINT
 * to Paint, which fills the background, builds a font from the stored look and draws the wrapped
 * text.
 */
#include "controls/FontStatic.h"

#include <vector>

void CFontStatic::SetTextStyle(const char* faceName, int height, COLORREF colour,
                               unsigned flags) {
  face_ = faceName != nullptr ? faceName : "";
  height_ = height;
  colour_ = colour;
  look_.Apply(flags);
  if (m_hWnd != nullptr) Invalidate();
}

void CFontStatic::SetBackgroundColour(COLORREF colour) {
  ownBackground_ = true;
  background_ = colour;
  if (m_hWnd != nullptr) Invalidate();
}

void CFontStatic::PreSubclassWindow() {
  // Clicks are reported to the dialog as commands.
  LONG_PTR style = ::GetWindowLongPtrA(m_hWnd, GWL_STYLE);
  ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, style | SS_NOTIFY);
}

LRESULT CFontStatic::WindowProc(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return TRUE;  // Paint fills the whole client area
    // The default handler stores the new text. The repaint is asked for afterwards, so Paint reads
    // the updated text.
    case WM_SETTEXT: {
      LRESULT result = Default(msg, w, l);
      Invalidate();
      return result;
    }
    default:
      return Default(msg, w, l);
  }
}

void CFontStatic::Paint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // The +1 is for the terminator, so an empty caption still gets a one-byte buffer holding just
  // the zero.
  std::vector<char> text(static_cast<size_t>(::GetWindowTextLengthA(m_hWnd)) + 1);
  ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));

  // Without a colour of its own, the control takes the system button-face colour. The brush lives
  // only for this fill.
  HBRUSH background = ::CreateSolidBrush(ownBackground_ ? background_ : ::GetSysColor(COLOR_BTNFACE));
  ::FillRect(dc, &client, background);
  ::DeleteObject(background);
  ::SetTextColor(dc, colour_);
  ::SetBkMode(dc, TRANSPARENT);

  // Weight 900 is used for bold and 400 for normal. The font is created and deleted on every
  // paint.
  HFONT font = ::CreateFontA(height_, 0, 0, 0, look_.bold ? 900 : 400, look_.italic,
                             look_.underline, look_.strikeOut, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS,
                             look_.antialiased ? ANTIALIASED_QUALITY : DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face_.c_str());
  // On failure the paint is ended before the warning box. The background is already filled, but no
  // text is drawn.
  if (font == nullptr) {
    ::EndPaint(m_hWnd, &ps);
    ::MessageBoxA(::GetParent(m_hWnd), "A call to CreateFont failed.", "Error",
                  MB_OK | MB_ICONWARNING);
    return;
  }
  HGDIOBJ oldFont = ::SelectObject(dc, font);
  // DT_NOPREFIX keeps '&' as a literal character instead of an underline marker.
  UINT format = DT_WORDBREAK | DT_NOPREFIX;
  switch (look_.align) {
    case controls::Align::Centre: format |= DT_CENTER; break;
    case controls::Align::Right: format |= DT_RIGHT; break;
    case controls::Align::Left: format |= DT_LEFT; break;
  }
  ::DrawTextA(dc, text.data(), -1, &client, format);
  ::SelectObject(dc, oldFont);
  ::DeleteObject(font);
  ::EndPaint(m_hWnd, &ps);
}
