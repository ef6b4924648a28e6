#pragma once
// Gaussian blur of 32-bit pixels, the kernel behind the blurred regions.
#include <cstddef>
#include <cstdint>

namespace imaging {

// Gaussian blur of 32-bit RGB pixels (bytes B, G, R, X; X carries no colour).
// src and dst may be the same buffer (in place) or two buffers of the same size.
//
// - The kernel is a Gaussian with sigma = radius / 3 that reaches `radius`
//   pixels on each side, normalised to sum 1, applied along rows and then
//   columns. Pixels beyond the edge of the picture repeat the edge pixel.
// - radius is clamped into 0..255. Radius 0 leaves the colours unchanged
//   (copying them when src != dst).
// - The fourth byte of every output pixel is 0xFF.
// - width <= 0 or height <= 0: nothing is read or written.
// - Every channel is within 3 levels (0.5 on average) of an exact
//   double-precision convolution with the same kernel.
// - Small radii take a plain sum whose cost grows with the radius, up to
//   where it meets the cost of the larger radii, which is the same at every
//   radius. May use every processor the process may run on, and returns
//   when the whole picture is done.
// - The same bytes on every processor, whichever instruction set it takes
//   (VELMORA_BLUR_ISA=sse2|avx2|avx512 caps it, to measure each).
// - Allocates only a few line buffers per thread (and, in place with a small
//   radius, a copy of a few columns per 256; with a larger one, tables of at
//   most a few hundred kilobytes), all before any thread starts:
//   memory running out throws std::bad_alloc on the caller's thread; larger
//   radii work in dst between their two passes.
void GaussianBlurRGB32(const uint8_t* src, std::ptrdiff_t srcStride,
                       uint8_t* dst, std::ptrdiff_t dstStride,
                       int width, int height, int radius);

namespace detail {

// The instruction sets the blur has code for. GaussianBlurRGB32 takes the
// widest one the processor has; the tests run every one that is available.
enum class BlurIsa { kSse2, kAvx2, kAvx512 };

bool BlurIsaAvailable(BlurIsa isa);

// GaussianBlurRGB32 on the given instruction set, which must be available.
void GaussianBlurRGB32(BlurIsa isa, const uint8_t* src, std::ptrdiff_t srcStride,
                       uint8_t* dst, std::ptrdiff_t dstStride,
                       int width, int height, int radius);

}  // namespace detail
}  // namespace imaging
