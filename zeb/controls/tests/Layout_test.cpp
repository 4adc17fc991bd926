/*
 * Checks the layout arithmetic behind the custom controls without any window: how text style flags
 * accumulate, the gradient bands of the button face, and where an option button puts its picture,
 * text and focus rectangle.
 */
#include "controls/Layout.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

TEST(TextLook, StyleBitsAccumulateAlignmentFollowsLatestFlags) {
  TextLook look;
  EXPECT_EQ(look.align, Align::Left);
  look.Apply(kCentre | kUnderline);
  EXPECT_TRUE(look.underline);
  EXPECT_EQ(look.align, Align::Centre);
  look.Apply(kCentre);
  EXPECT_TRUE(look.underline);  // never turned off
  EXPECT_EQ(look.align, Align::Centre);
  look.Apply(kRight | kBold);
  EXPECT_EQ(look.align, Align::Right);
  EXPECT_TRUE(look.bold);
  look.Apply(kRight | kCentre);  // centre wins over right
  EXPECT_EQ(look.align, Align::Centre);
  // No alignment flag falls back to Left.
  look.Apply(0);
  EXPECT_EQ(look.align, Align::Left);
  EXPECT_FALSE(look.italic || look.strikeOut || look.antialiased);
}

TEST(GradientBand, RunsFromWhiteToTheTargetWithoutGaps) {
  const Box face = GradientFace({0, 0, 200, 40});
  EXPECT_EQ(face, (Box{1, 1, 198, 38}));
  const Band first = GradientBand(face, 0, kGradientBottom);
  EXPECT_EQ(first.colour, 0xFFFFFFu);
  EXPECT_EQ(first.box.top, face.top);
  const Band last = GradientBand(face, kGradientBands - 1, kGradientBottom);
  // Each channel: (target - 255) * 254 / 255 + 255, truncated toward zero.
  EXPECT_EQ(last.colour & 0xFF, static_cast<unsigned>((0xC8 - 255) * 254 / 255 + 255));
  // Worked: red 0xC8 gives -55 * 254 / 255 = -54, so 201; blue 0xD8 gives -38, so 217; the low
  // byte of a COLORREF is red.
  EXPECT_EQ((last.colour >> 16) & 0xFF, static_cast<unsigned>((0xD8 - 255) * 254 / 255 + 255));
  EXPECT_EQ(last.box.bottom, face.bottom);
  // Each band starts where the one before ends, so no row of the face is left unpainted.
  for (int i = 1; i < kGradientBands; ++i) {
    EXPECT_EQ(GradientBand(face, i, kGradientBottom).box.top,
              GradientBand(face, i - 1, kGradientBottom).box.bottom);
  }
}

TEST(OptionButtonLayout, PictureTextAndFocus) {
  const Box client{0, 0, 240, 40};
  EXPECT_EQ(PicturePosition(client, 32, false), (Point{5, 4}));
  // Pressed moves the picture one pixel right and down; the unpressed y is (40 - 32) / 2 = 4.
  EXPECT_EQ(PicturePosition(client, 32, true), (Point{6, 5}));

  Box text;
  ASSERT_TRUE(TextBox(client, 37, 103, 14, true, false, text));
  // A 103-wide, 14-high text centred in the space from 37 to 240: (203 - 103) / 2 = 50 on each
  // side, and (40 - 14) / 2 = 13 from the top.
  EXPECT_EQ(text, (Box{37 + 50, 13, 240 - 50, 27}));
  ASSERT_TRUE(TextBox(client, 37, 103, 14, true, true, text));
  // Pressed shifts the text box one pixel right and down.
  EXPECT_EQ(text, (Box{88, 14, 191, 28}));
  // Wider than the space: the whole space, cut with an ellipsis when drawn.
  ASSERT_TRUE(TextBox(client, 37, 500, 14, true, false, text));
  EXPECT_EQ(text.left, 37);
  EXPECT_EQ(text.right, 240);

  EXPECT_EQ(FocusBox(client, 37), (Box{41, 4, 236, 36}));
}

TEST(OptionButtonLayout, NoRoomLeavesOutTheText) {
  Box text;
  // With the picture's space ending at 37, a client 36 or 37 wide leaves no room and 38 leaves one
  // pixel.
  EXPECT_FALSE(TextBox({0, 0, 36, 40}, 37, 10, 14, true, false, text));
  EXPECT_FALSE(TextBox({0, 0, 37, 40}, 37, 10, 14, true, false, text));
  EXPECT_TRUE(TextBox({0, 0, 38, 40}, 37, 10, 14, true, false, text));
}

}  // namespace
}  // namespace controls
