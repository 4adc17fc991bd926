// FooButton: the owner-drawn option button of the main dialog: a picture at the left with a
// transparent colour, centred text after it, a vertical gradient face, an embossed disabled
// look and an optional focus rectangle.
#pragma once

#include "common/Dialog.h"

class FooButton : public CControl {
 public:
  enum class FocusStyle { None, Rectangle };

  FooButton();
  ~FooButton() override;

  void SetBitmap(UINT bitmapId, COLORREF transparent = RGB(255, 0, 255));
  void SetFocusStyle(FocusStyle style);
  void SetGradient(bool on);

  bool OnReflect(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

  // Whether the resource gave the button a default-button (or other special) style.
  bool WasDefaultKind() const { return defaultKind_; }
  // The system's GradientFill was found (otherwise the banded face is drawn).
  static bool HasGradientFill();

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

 private:
  void Draw(const DRAWITEMSTRUCT& item);
  void DrawFace(HDC dc, const RECT& client);
  int DrawPicture(HDC dc, const RECT& client, bool pressed, bool disabled);
  void Refresh();

  UINT bitmapId_ = 0;
  COLORREF transparent_ = RGB(255, 0, 255);
  bool pictureLeft_ = true;
  bool centreText_ = true;
  FocusStyle focusStyle_ = FocusStyle::None;
  bool gradient_ = false;
  bool mouseTracked_ = false;
  bool defaultKind_ = false;
};
