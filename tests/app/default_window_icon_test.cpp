/*
 * Checks the built-in window icon, read as a square of kDefaultWindowIconSide by
 * kDefaultWindowIconSide pixels, four bytes each in RGBA order, row by row from the top. Every
 * pixel must be opaque, the corners and two side points must have the background colour 20, 18,
 * 16, and four sampled points must match parts of the flame.
 */
#include "app/default_window_icon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Rgba {
  int r, g, b, a;
};

// Finds the pixel at byte offset (y * side + x) * 4. With a side of 32, which the fixed points
// here assume by using 31 as the last row and column, pixel (3, 16) starts at byte (16 * 32 + 3) *
// 4 = 2060.
Rgba pixel(int x, int y) {
  const unsigned char* p = app::kDefaultWindowIconRgba + (y * app::kDefaultWindowIconSide + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(DefaultWindowIcon, IsOpaqueOnTheNearBlackSquare) {
  for (int y = 0; y < app::kDefaultWindowIconSide; ++y) {
    for (int x = 0; x < app::kDefaultWindowIconSide; ++x) {
      ASSERT_EQ(pixel(x, y).a, 255) << x << "," << y;
    }
  }
  // The four corners, plus two points at mid-height near the left and right edges.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {3, 16}, {28, 16}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const Rgba p = pixel(x, y);
    EXPECT_EQ(p.r, 20);
    EXPECT_EQ(p.g, 18);
    EXPECT_EQ(p.b, 16);
  }
}

// The flame: orange above, white-grey below, a dark core; a picture decoded
// upside down, with swapped channels or from another file fails here.
TEST(DefaultWindowIcon, ShowsTheFlame) {
  struct Case {
    const char* part;
    int x, y;
    // A colour-range test for the sampled part of the picture.
    bool (*looks)(Rgba);
  };
  const Case cases[] = {
      {"orange upper flame", 16, 12, [](Rgba p) { return p.r > 200 && p.g > 120 && p.g < 200 && p.b < 120; }},
      {"white-grey lower flame", 16, 26, [](Rgba p) { return p.r > 200 && p.g > 200 && p.b > 190; }},
      {"dark core", 16, 21, [](Rgba p) { return p.r < 70 && p.g < 70 && p.b < 70; }},
      {"background above the tip", 16, 1, [](Rgba p) { return p.r == 20 && p.g == 18 && p.b == 16; }},
  };
  for (const Case& c : cases) {
    const Rgba p = pixel(c.x, c.y);
    SCOPED_TRACE(std::string(c.part) + ": " + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
                 std::to_string(p.b));
    EXPECT_TRUE(c.looks(p));
  }
}

}  // namespace
