#pragma once
// Area-averaged halvings of 32-bit pixels, the sources of a shrunk view.
#include <cstddef>
#include <cstdint>

namespace imaging {

// The size of a halving of `n` pixels: (n + 1) / 2.
constexpr int HalvedSize(int n) { return (n + 1) / 2; }

// Halves 32-bit RGB pixels (bytes B, G, R, X): output pixel (x, y) is the
// rounded mean, ⌊(a + b + c + d + 2) / 4⌋ per colour byte, of source pixels
// (2x, 2y), (2x + 1, 2y), (2x, 2y + 1) and (2x + 1, 2y + 1); a column or row
// past the source's edge is the last one again (an odd last column or row
// is paired with itself). dst is HalvedSize(width) by HalvedSize(height);
// its fourth byte is 0xFF. width <= 0 or height <= 0: nothing is touched.
void HalveRGB32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                int height);

// Two halvings in one pass: exactly HalveRGB32 applied twice (the same
// rounding at each step), without the half-size picture in between, so a
// big picture is read once and a quarter of it never written. dst is
// HalvedSize(HalvedSize(width)) by HalvedSize(HalvedSize(height)).
void QuarterRGB32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                  int height);

}  // namespace imaging
