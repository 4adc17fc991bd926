// CFontStatic: a static text drawn with its own font, colour and alignment.
// CTrackControl<Base>: adds hover tracking to a control. CHoverFontStatic: a hover-aware
// CFontStatic (the readme link), whose users read IsHovering().
#pragma once

#include "common/Dialog.h"
#include "controls/Layout.h"

#include <string>

class CFontStatic : public CControl {
 public:
  // Stores the face name as given (empty: the system chooses), the height (logical units) and
  // the colour; turns on the style bits set in flags (controls::TextStyle) and takes the
  // alignment from them.
  void SetTextStyle(const char* faceName, int height, COLORREF colour, unsigned flags);
  void SetBackgroundColour(COLORREF colour);

  const controls::TextLook& Look() const { return look_; }
  COLORREF Colour() const { return colour_; }

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

 private:
  void Paint();

  std::string face_ = "MS Sans Serif";
  int height_ = 8;
  COLORREF colour_ = RGB(0, 0, 0);
  controls::TextLook look_;
  bool ownBackground_ = false;
  COLORREF background_ = RGB(255, 255, 255);
};

template <class Base>
class CTrackControl : public Base {
 public:
  bool IsHovering() const { return hovering_; }
  bool IsTracking() const { return tracking_; }
  virtual void OnHover() = 0;
  virtual void OnLeave() = 0;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    LRESULT result = Base::WindowProc(msg, w, l);
    switch (msg) {
      case WM_MOUSEMOVE:
        if (!tracking_) {
          TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, this->m_hWnd, 1};
          if (::TrackMouseEvent(&track)) tracking_ = true;
        }
        break;
      case WM_MOUSEHOVER:
        hovering_ = true;
        OnHover();
        break;
      case WM_MOUSELEAVE:
        hovering_ = false;
        tracking_ = false;
        OnLeave();
        break;
      default:
        break;
    }
    return result;
  }

 private:
  bool tracking_ = false;
  bool hovering_ = false;
};

class CHoverFontStatic : public CTrackControl<CFontStatic> {
 public:
  void OnHover() override {}
  void OnLeave() override {}
};
