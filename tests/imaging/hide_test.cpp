// The hiding styles beside the blur: the mosaic is the exact block mean on a
// grid from the top-left corner; the fill from the surroundings reads
// nothing of what it hides and leaves every other pixel alone.
#include "imaging/Hide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Pixels in rows of `stride` bytes with unused bytes after each row, so that
// a kernel mixing up width and stride shows.
struct Pixels {
  Pixels(int w, int h, uint32_t seed) : width(w), height(h), stride(4 * std::ptrdiff_t(w) + 12) {
    bytes.resize(size_t(stride) * size_t(h));
    std::mt19937 rng(seed);
    for (uint8_t& b : bytes) b = uint8_t(rng());
  }
  uint8_t* At(int x, int y) { return bytes.data() + stride * y + 4 * x; }
  const uint8_t* At(int x, int y) const { return bytes.data() + stride * y + 4 * x; }
  int width, height;
  std::ptrdiff_t stride;
  std::vector<uint8_t> bytes;
};

TEST(Mosaic, EachPixelIsTheRoundedMeanOfItsBlock) {
  // Blocks that divide the sides, that leave cut blocks at the right and
  // bottom, one wider than the picture, and enough rows for several threads.
  // Every block size up to 17 (2 and 4 have short paths of their own, up to
  // 16 the sums are kept in 16 bits) on sides that leave cut blocks.
  struct Case {
    int width, height, block;
  };
  std::vector<Case> cases = {{1, 1, 2},       {7, 5, 2},       {16, 16, 4},     {33, 17, 8},    {10, 3, 80},
                             {801, 703, 13},  {300, 1200, 80}, {700, 310, 300}, {403, 611, 2},  {605, 409, 4},
                             {2, 9, 4},       {257, 300, 16},  {3, 3, 16}};
  for (int block = 2; block <= 17; ++block) cases.push_back({45, 37, block});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " block " << c.block);
    const Pixels src(c.width, c.height, 5);
    Pixels out(c.width, c.height, 6);
    const std::vector<uint8_t> before = out.bytes;
    imaging::MosaicRGB32(src.bytes.data(), src.stride, out.bytes.data(), out.stride, c.width, c.height, c.block);
    for (int by = 0; by < c.height; by += c.block) {
      for (int bx = 0; bx < c.width; bx += c.block) {
        const int ex = std::min(c.width, bx + c.block), ey = std::min(c.height, by + c.block);
        uint64_t sum[3] = {0, 0, 0};
        for (int y = by; y < ey; ++y)
          for (int x = bx; x < ex; ++x)
            for (int k = 0; k < 3; ++k) sum[k] += src.At(x, y)[k];
        const uint64_t n = uint64_t(ex - bx) * uint64_t(ey - by);
        for (int y = by; y < ey; ++y) {
          for (int x = bx; x < ex; ++x) {
            for (int k = 0; k < 3; ++k) ASSERT_EQ(out.At(x, y)[k], (sum[k] + n / 2) / n) << x << "," << y;
            ASSERT_EQ(out.At(x, y)[3], 0xFF);
          }
        }
      }
    }
    for (int y = 0; y < c.height; ++y) {  // the padding after each row is untouched
      ASSERT_EQ(0, std::memcmp(out.At(c.width, y), before.data() + out.stride * y + 4 * c.width, 12));
    }
  }
}

TEST(Mosaic, LevelZeroAndOneCopyTheColoursAndInPlaceMatchesACopy) {
  const Pixels src(37, 23, 9);
  for (int block : {0, 1}) {
    Pixels out(37, 23, 10);
    imaging::MosaicRGB32(src.bytes.data(), src.stride, out.bytes.data(), out.stride, 37, 23, block);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        ASSERT_EQ(0, std::memcmp(out.At(x, y), src.At(x, y), 3));
        ASSERT_EQ(out.At(x, y)[3], 0xFF);
      }
  }
  Pixels copy(37, 23, 11), inPlace = src;
  imaging::MosaicRGB32(src.bytes.data(), src.stride, copy.bytes.data(), copy.stride, 37, 23, 6);
  imaging::MosaicRGB32(inPlace.bytes.data(), inPlace.stride, inPlace.bytes.data(), inPlace.stride, 37, 23, 6);
  for (int y = 0; y < 23; ++y) ASSERT_EQ(0, std::memcmp(copy.At(0, y), inPlace.At(0, y), 37 * 4));
}

// A mask of `w` x `h` bytes (with a padded stride) set where `inside` says.
struct Mask {
  Mask(int w, int h, const std::function<bool(int, int)>& inside) : stride(w + 5), bytes(size_t(stride) * h, 0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bytes[size_t(y * stride + x)] = inside(x, y) ? 0xFF : 0;
  }
  bool At(int x, int y) const { return bytes[size_t(y * stride + x)] != 0; }
  std::ptrdiff_t stride;
  std::vector<uint8_t> bytes;
};

struct FillCase {
  const char* name;
  int width, height;
  std::function<bool(int, int)> inside;
};

const std::vector<FillCase>& FillCases() {
  static const std::vector<FillCase> cases = {
      {"one pixel", 40, 30, [](int x, int y) { return x == 17 && y == 9; }},
      {"disc", 120, 90, [](int x, int y) { return (x - 60) * (x - 60) + (y - 40) * (y - 40) < 900; }},
      {"over the corner", 64, 48, [](int x, int y) { return x < 20 && y < 30; }},
      {"two areas", 200, 60, [](int x, int y) { return (x > 10 && x < 40) || (x > 150 && y > 20); }},
      {"all but a hole", 90, 70, [](int x, int y) { return !(x > 30 && x < 50 && y > 20 && y < 45); }},
      {"all but one pixel", 33, 21, [](int x, int y) { return !(x == 32 && y == 0); }},
      {"wide, several bands", 700, 300, [](int x, int y) { return (x / 40 + y / 40) % 3 == 0; }},
  };
  return cases;
}

TEST(FillFromSurroundings, MaskedPixelsDependOnTheUnmaskedOnesAloneAndNothingElseIsWritten) {
  for (const FillCase& c : FillCases()) {
    for (int radius : {0, 3, 20, 80}) {
      SCOPED_TRACE(testing::Message() << c.name << ", radius " << radius);
      const Mask mask(c.width, c.height, c.inside);
      // Two pictures alike outside the mask, different inside it.
      Pixels a(c.width, c.height, 1), b(c.width, c.height, 2);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          if (!mask.At(x, y)) std::memcpy(b.At(x, y), a.At(x, y), 4);
      Pixels outA(c.width, c.height, 3), outB = outA;
      const Pixels untouched = outA;
      ASSERT_TRUE(imaging::FillFromSurroundingsRGB32(a.bytes.data(), a.stride, mask.bytes.data(), mask.stride,
                                                     outA.bytes.data(), outA.stride, c.width, c.height, radius,
                                                     0xFF123456));
      ASSERT_TRUE(imaging::FillFromSurroundingsRGB32(b.bytes.data(), b.stride, mask.bytes.data(), mask.stride,
                                                     outB.bytes.data(), outB.stride, c.width, c.height, radius,
                                                     0xFF123456));
      ASSERT_EQ(outA.bytes, outB.bytes);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          if (mask.At(x, y)) {
            ASSERT_EQ(outA.At(x, y)[3], 0xFF);
          } else {
            ASSERT_EQ(0, std::memcmp(outA.At(x, y), untouched.At(x, y), 4)) << x << "," << y;
          }
        }
        ASSERT_EQ(0, std::memcmp(outA.At(c.width, y), untouched.At(c.width, y), 12));
      }
      // In place, over the picture itself, gives the same pixels.
      Pixels inPlace = a;
      ASSERT_TRUE(imaging::FillFromSurroundingsRGB32(inPlace.bytes.data(), inPlace.stride, mask.bytes.data(),
                                                     mask.stride, inPlace.bytes.data(), inPlace.stride, c.width,
                                                     c.height, radius, 0xFF123456));
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(0, std::memcmp(inPlace.At(x, y), mask.At(x, y) ? outA.At(x, y) : a.At(x, y), 4));
    }
  }
}

TEST(FillFromSurroundings, CarriesTheSurroundingColoursIntoTheArea) {
  // Left half red, right half blue, a hole across the seam: the fill is
  // mostly red on the left, mostly blue on the right, smooth between.
  const int w = 100, h = 60;
  Pixels src(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = x < 50 ? 0xFFFF0000u : 0xFF0000FFu;
      std::memcpy(src.At(x, y), &v, 4);
    }
  const Mask mask(w, h, [](int x, int y) { return x >= 20 && x < 80 && y >= 15 && y < 45; });
  for (int radius : {0, 10}) {
    Pixels out = src;
    ASSERT_TRUE(imaging::FillFromSurroundingsRGB32(src.bytes.data(), src.stride, mask.bytes.data(), mask.stride,
                                                   out.bytes.data(), out.stride, w, h, radius, 0));
    EXPECT_GT(out.At(22, 30)[2], 200);  // red side
    EXPECT_LT(out.At(22, 30)[0], 55);
    EXPECT_GT(out.At(77, 30)[0], 200);  // blue side
    EXPECT_LT(out.At(77, 30)[2], 55);
    // Across the seam the colour turns gradually: no step larger than a
    // third of the way in one pixel.
    for (int x = 21; x < 80; ++x) EXPECT_LE(std::abs(out.At(x, 30)[2] - out.At(x - 1, 30)[2]), 90) << x;
  }
}

TEST(FillFromSurroundings, AWholeMaskTakesTheFallbackColour) {
  const Pixels src(50, 40, 7);
  Pixels out(50, 40, 8);
  const Mask mask(50, 40, [](int, int) { return true; });
  ASSERT_TRUE(imaging::FillFromSurroundingsRGB32(src.bytes.data(), src.stride, mask.bytes.data(), mask.stride,
                                                 out.bytes.data(), out.stride, 50, 40, 20, 0x00A1B2C3));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const uint8_t expected[4] = {0xC3, 0xB2, 0xA1, 0xFF};
      ASSERT_EQ(0, std::memcmp(out.At(x, y), expected, 4));
    }
}

}  // namespace
