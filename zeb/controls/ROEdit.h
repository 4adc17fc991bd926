// CROEdit: a read-only edit with black text on a white background (the readme viewer).
#pragma once

#include "common/Dialog.h"

class CROEdit : public CControl {
 public:
  CROEdit() : brush_(::CreateSolidBrush(RGB(255, 255, 255))) {}
  ~CROEdit() override { ::DeleteObject(brush_); }

  bool OnReflect(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override {
    if (msg != WM_CTLCOLORSTATIC && msg != WM_CTLCOLOREDIT) return false;
    HDC dc = reinterpret_cast<HDC>(w);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(255, 255, 255));
    result = reinterpret_cast<LRESULT>(brush_);
    return true;
  }

 private:
  HBRUSH brush_;
};
