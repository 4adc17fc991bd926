// The arithmetic of the custom controls, free of Windows: text style flags, and where the
// option button puts its gradient bands, picture, text and focus rectangle.
#pragma once

#include <cstdint>

namespace controls {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

// --- CFontStatic style flags -----------------------------------------------------------
enum TextStyle : unsigned {
  kBold = 0x01,
  kItalic = 0x02,
  kUnderline = 0x04,
  kStrikeOut = 0x08,
  kAntialiased = 0x10,
  kCentre = 0x20,
  kRight = 0x80,
};
enum class Align { Left, Centre, Right };

struct TextLook {
  bool bold = false, italic = false, underline = false, strikeOut = false, antialiased = false;
  Align align = Align::Left;

  // Style bits only accumulate; the alignment follows the latest flags.
  void Apply(unsigned flags) {
    bold |= (flags & kBold) != 0;
    italic |= (flags & kItalic) != 0;
    underline |= (flags & kUnderline) != 0;
    strikeOut |= (flags & kStrikeOut) != 0;
    antialiased |= (flags & kAntialiased) != 0;
    align = (flags & kCentre) ? Align::Centre : (flags & kRight) ? Align::Right : Align::Left;
  }
};

// --- FooButton -------------------------------------------------------------------------
constexpr int kGradientBands = 255;
constexpr std::uint32_t kGradientTop = 0xFFFFFF;    // white (COLORREF)
constexpr std::uint32_t kGradientBottom = 0xD8C8C8;  // COLORREF
constexpr std::uint32_t kGradientTracked = 0xDCDCDC;
constexpr int kPictureInset = 5;
constexpr int kFocusInset = 4;

// The face inside the push-button frame that the gradient covers.
inline Box GradientFace(const Box& client) {
  return {client.left + 1, client.top + 1, client.right - 2, client.bottom - 2};
}

// Band i (0..254) of the banded gradient used when the system cannot draw gradients.
struct Band {
  Box box;
  std::uint32_t colour;  // COLORREF
};
inline Band GradientBand(const Box& face, int i, std::uint32_t target) {
  const int height = face.Height();
  Band band;
  band.box = {face.left, face.top + i * height / kGradientBands, face.right,
              face.top + (i + 1) * height / kGradientBands};
  auto channel = [&](int shift) {
    const int t = static_cast<int>((target >> shift) & 0xFF);
    return static_cast<std::uint32_t>((t - 255) * i / 255 + 255) << shift;
  };
  band.colour = channel(0) | channel(8) | channel(16);
  return band;
}

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
inline Point PicturePosition(const Box& client, int pictureHeight, bool pressed) {
  Point p{client.left + kPictureInset, (client.bottom - pictureHeight) / 2};
  if (pressed) {
    ++p.x;
    ++p.y;
  }
  return p;
}

// The text's rectangle: the space from textStart to the client's right, narrowed to the text
// when centring, vertically centred, moved by one pixel while pressed. Returns false when there
// is no room for text at all.
inline bool TextBox(const Box& client, int textStart, int textWidth, int textHeight, bool centre,
                    bool pressed, Box& out) {
  Box space{textStart, client.top, client.right, client.bottom};
  if (space.Width() <= 0) return false;
  if (centre && textWidth < space.Width()) {
    const int slack = (space.Width() - textWidth) / 2;
    space.left += slack;
    space.right -= slack;
  }
  space.top = client.top + (client.Height() - textHeight) / 2;
  space.bottom = space.top + textHeight;
  if (pressed) {
    ++space.left;
    ++space.right;
    ++space.top;
    ++space.bottom;
  }
  out = space;
  return true;
}

inline Box FocusBox(const Box& client, int pictureRight) {
  return {pictureRight + kFocusInset, client.top + kFocusInset, client.right - kFocusInset,
          client.bottom - kFocusInset};
}

}  // namespace controls
