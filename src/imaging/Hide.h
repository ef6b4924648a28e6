#pragma once
// The hiding styles beside the blur: a mosaic of block means, and a fill of
// a masked area from the pixels around it. Kernels over 32-bit pixels
// (bytes B, G, R, X; X carries no colour), like the blur.
#include <cstddef>
#include <cstdint>

namespace imaging {

// Mosaic of 32-bit RGB pixels: the picture cut into square blocks of
// `block` pixels on a grid anchored at its top-left corner; every pixel of a
// block gets the mean of the block's pixels (the last row and column of
// blocks may be cut short by the picture's edge and average what they hold).
//
// - Each channel of the mean is rounded to nearest (halves up), exactly, from
//   integer sums.
// - block <= 1 leaves the colours unchanged (copying them when src != dst).
// - src and dst may be the same buffer or two buffers of the same size.
// - The fourth byte of every output pixel is 0xFF.
// - width <= 0 or height <= 0: nothing is read or written.
// - Reads the picture once and writes it once; may use every core.
// A mosaic is a look, not a protection: block means of known text can be
// matched by rendering candidates.
void MosaicRGB32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                 int width, int height, int block);

// Fills the masked pixels of a 32-bit RGB picture from the pixels around them.
//
// `mask` has one byte per pixel (stride maskStride); a non-zero byte marks a
// pixel to hide. For every masked pixel the output is computed from the
// unmasked pixels of `src` and from width, height, the mask, radius and
// `fallback` alone: two pictures that differ only in masked pixels give the
// same output, bit for bit.
//
// - The masked area is filled smoothly by a push-pull pyramid: means of the
//   known pixels at every halving, spread back down bilinearly where a
//   level knows nothing. The masked pixels are read from the level whose
//   pixels are about `radius` wide (the eighth-size level for radius 0 to
//   15), interpolated bilinearly, so that a larger radius gives a softer
//   fill, like a blurred background continuing the picture around it.
// - When no pixel of the picture is unmasked, every masked pixel becomes
//   `fallback` (0xAARRGGBB; the alpha byte is ignored).
// - Writes only the masked pixels of `dst`, with fourth byte 0xFF; the
//   other pixels of dst are left as they are. src and dst may be the same
//   buffer or two buffers of the same size.
// - Works on the masked area's bounding box widened by twice that level's
//   pixel size (and a margin), so small areas are cheap; reads the mask
//   at most four times and, of the picture, only the stretch of each band
//   of eight rows between its first and last unmasked pixel; writes the
//   masked pixels once (four at a time without reading them first where
//   they allow); may use every core. The pyramid's memory is kept for the next call (one
//   block, as large as the largest pyramid yet). Returns false, writing
//   nothing, when its working memory can't be had.
bool FillFromSurroundingsRGB32(const uint8_t* src, std::ptrdiff_t srcStride, const uint8_t* mask,
                               std::ptrdiff_t maskStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                               int height, int radius, uint32_t fallback);

}  // namespace imaging
