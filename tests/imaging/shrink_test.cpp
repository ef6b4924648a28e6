// The halvings behind a shrunk view: each output pixel the rounded mean of
// its 2 × 2 block, edges paired with themselves, and two halvings in one
// pass exactly the same as two passes.
#include "imaging/Shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Pixels in rows of `stride` bytes with a few unused bytes after each row,
// so that a kernel mixing up width and stride shows.
struct Pixels {
  Pixels(int w, int h, uint32_t seed) : width(w), height(h), stride(4 * std::ptrdiff_t(w) + 12) {
    bytes.resize(size_t(stride) * size_t(h));
    std::mt19937 rng(seed);
    for (uint8_t& b : bytes) b = uint8_t(rng());
  }
  Pixels(int w, int h) : width(w), height(h), stride(4 * std::ptrdiff_t(w) + 12), bytes(size_t(stride) * size_t(h), 0x5A) {}
  const uint8_t* At(int x, int y) const { return bytes.data() + stride * y + 4 * x; }
  int width, height;
  std::ptrdiff_t stride;
  std::vector<uint8_t> bytes;
};

Pixels Halved(const Pixels& src) {
  Pixels out(imaging::HalvedSize(src.width), imaging::HalvedSize(src.height));
  imaging::HalveRGB32(src.bytes.data(), src.stride, out.bytes.data(), out.stride, src.width, src.height);
  return out;
}

// Sizes with odd and even sides, narrower and wider than the vector steps,
// and large enough to be cut into bands for several threads.
const int kSizes[][2] = {{1, 1},   {2, 1},   {1, 3},  {3, 2},     {5, 7},     {8, 8},
                         {9, 4},   {13, 11}, {16, 5}, {33, 17},   {70, 9},    {801, 703},
                         {1603, 1401}, {2400, 1000}};

TEST(Shrink, EachHalvedPixelIsTheRoundedMeanOfItsBlock) {
  for (const auto& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    const Pixels src(size[0], size[1], 3);
    const Pixels out = Halved(src);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const int x0 = 2 * x, x1 = std::min(2 * x + 1, src.width - 1);
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, src.height - 1);
        for (int c = 0; c < 3; ++c) {
          const int sum = src.At(x0, y0)[c] + src.At(x1, y0)[c] + src.At(x0, y1)[c] + src.At(x1, y1)[c];
          ASSERT_EQ(out.At(x, y)[c], (sum + 2) / 4) << "pixel " << x << "," << y << " byte " << c;
        }
        ASSERT_EQ(out.At(x, y)[3], 0xFF);
      }
      // The bytes past the row's pixels are left alone.
      ASSERT_EQ(out.At(out.width, y)[0], 0x5A);
    }
  }
}

TEST(Shrink, AQuarterIsTwoHalvings) {
  for (const auto& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    const Pixels src(size[0], size[1], 5);
    const Pixels twice = Halved(Halved(src));
    Pixels once(imaging::HalvedSize(imaging::HalvedSize(src.width)), imaging::HalvedSize(imaging::HalvedSize(src.height)));
    imaging::QuarterRGB32(src.bytes.data(), src.stride, once.bytes.data(), once.stride, src.width, src.height);
    ASSERT_EQ(once.width, twice.width);
    ASSERT_EQ(once.height, twice.height);
    EXPECT_EQ(once.bytes, twice.bytes);
  }
}

}  // namespace
