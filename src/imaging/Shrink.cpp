#include "imaging/Shrink.h"

#include "imaging/Parallel.h"
#include "imaging/SystemLimits.h"

#include <algorithm>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {
namespace {

#if defined(__SSE2__)
// The rounded 2 × 2 means of four pixels in each of two rows (16 bytes
// each): two pixels, as 16-bit lanes (B, G, R, X of the first, then of the
// second), each ⌊(sum + 2) / 4⌋.
inline __m128i HalfPair(const uint8_t* r0, const uint8_t* r1) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1));
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  // Each half holds two columns; add the upper column onto the lower.
  const __m128i sumLo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
  const __m128i sumHi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
  return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(sumLo, sumHi), two), 2);
}
#endif

const uint8_t* Row(const uint8_t* base, std::ptrdiff_t stride, int y) { return base + stride * std::ptrdiff_t(y); }


using Kernel = void (*)(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t, int, int);

// Runs `kernel`, which shrinks by `factor` (2 or 4) in each direction, in
// bands of output rows on the processor's cores (at most four), and returns
// when all are done. A band starts on a source row that is a multiple of
// `factor`, so no band meets an edge the whole picture doesn't: the bands
// give exactly the pixels of one pass.
void InBands(Kernel kernel, int factor, const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
             std::ptrdiff_t dstStride, int width, int height) {
  const int outHeight = (height + factor - 1) / factor;
  // Small pictures are not worth a thread.
  const int64_t outPixels = int64_t(outHeight) * ((width + factor - 1) / factor);
  const int cores = std::min(4, UsableProcessors());
  const int bands = outPixels < (int64_t(1) << 17) ? 1 : std::min(cores, outHeight);
  if (bands <= 1) {
    kernel(src, srcStride, dst, dstStride, width, height);
    return;
  }
  RunParallel(bands, bands, [&](int i, int) {
    const int first = outHeight * i / bands, last = outHeight * (i + 1) / bands;
    const int top = first * factor, bottom = std::min(height, last * factor);
    kernel(src + srcStride * std::ptrdiff_t(top), srcStride, dst + dstStride * std::ptrdiff_t(first), dstStride, width,
           bottom - top);
  });
}

void HalveRows(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
               int height) {
  const int w = width, h = height;
  const int outWidth = HalvedSize(w), outHeight = HalvedSize(h);
  const int pairs = w / 2;  // output columns made of two full source columns
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* r0 = Row(src, srcStride, 2 * y);
    const uint8_t* r1 = Row(src, srcStride, std::min(2 * y + 1, h - 1));
    uint8_t* out = dst + dstStride * std::ptrdiff_t(y);
    int x = 0;
#if defined(__SSE2__)
    // Two output pixels at a time, the same rounding as below.
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 2 <= pairs; x += 2) {
      const __m128i means = HalfPair(r0 + 8 * x, r1 + 8 * x);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_packus_epi16(means, means), opaque));
    }
#endif
    for (; x < outWidth; ++x) {
      const int a = 8 * x;                           // byte of column 2x
      const int b = 4 * std::min(2 * x + 1, w - 1);  // byte of column 2x + 1
      for (int c = 0; c < 3; ++c) {
        out[4 * x + c] = uint8_t((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) >> 2);
      }
      out[4 * x + 3] = 0xFF;
    }
  }
}

void QuarterRows(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                 int height) {
  const int w = width, h = height;
  const int halfWidth = HalvedSize(w), halfHeight = HalvedSize(h);
  const int outWidth = HalvedSize(halfWidth), outHeight = HalvedSize(halfHeight);
  // The half-size pixel (column hx) over source rows r0 and r1, one byte.
  const auto half = [w](const uint8_t* r0, const uint8_t* r1, int hx, int c) {
    const int a = 8 * hx, b = 4 * std::min(2 * hx + 1, w - 1);
    return (r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) >> 2;
  };
  for (int y = 0; y < outHeight; ++y) {
    // Half-size rows 2y and 2y + 1 (or 2y again past the edge), and the
    // source rows each is made of.
    const int upper = 2 * y, lower = std::min(2 * y + 1, halfHeight - 1);
    const uint8_t* t0 = Row(src, srcStride, 2 * upper);
    const uint8_t* t1 = Row(src, srcStride, std::min(2 * upper + 1, h - 1));
    const uint8_t* b0 = Row(src, srcStride, 2 * lower);
    const uint8_t* b1 = Row(src, srcStride, std::min(2 * lower + 1, h - 1));
    uint8_t* out = dst + dstStride * std::ptrdiff_t(y);
    int x = 0;
#if defined(__SSE2__)
    // Where four whole source columns lie under an output pixel: two output
    // pixels at a time, each the rounded mean of four rounded half-size means.
    const __m128i two = _mm_set1_epi16(2), opaque = _mm_set1_epi32(int(0xFF000000u));
    const int whole = w / 4;
    for (; x + 2 <= whole; x += 2) {
      const uint8_t* at0 = t0 + 16 * x;
      const uint8_t* at1 = t1 + 16 * x;
      const uint8_t* ab0 = b0 + 16 * x;
      const uint8_t* ab1 = b1 + 16 * x;
      const __m128i first = _mm_add_epi16(HalfPair(at0, at1), HalfPair(ab0, ab1));
      const __m128i second = _mm_add_epi16(HalfPair(at0 + 16, at1 + 16), HalfPair(ab0 + 16, ab1 + 16));
      const __m128i sumFirst = _mm_add_epi16(first, _mm_srli_si128(first, 8));
      const __m128i sumSecond = _mm_add_epi16(second, _mm_srli_si128(second, 8));
      const __m128i means = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(sumFirst, sumSecond), two), 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_packus_epi16(means, means), opaque));
    }
#endif
    for (; x < outWidth; ++x) {
      const int left = 2 * x, right = std::min(2 * x + 1, halfWidth - 1);
      for (int c = 0; c < 3; ++c) {
        out[4 * x + c] = uint8_t((half(t0, t1, left, c) + half(t0, t1, right, c) + half(b0, b1, left, c) +
                                  half(b0, b1, right, c) + 2) >> 2);
      }
      out[4 * x + 3] = 0xFF;
    }
  }
}

}  // namespace

void HalveRGB32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                int height) {
  if (width <= 0 || height <= 0) return;
  InBands(HalveRows, 2, src, srcStride, dst, dstStride, width, height);
}

void QuarterRGB32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                  int height) {
  if (width <= 0 || height <= 0) return;
  InBands(QuarterRows, 4, src, srcStride, dst, dstStride, width, height);
}

}  // namespace imaging
