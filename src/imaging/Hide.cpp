#include "imaging/Hide.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/Parallel.h"

namespace imaging {
namespace {

constexpr int kBandRows = 16;

// Runs fn(first, last) over bands of rows [first, last) of a picture with
// `height` rows and `pixels` pixels in all, on every core worth using.
template <typename Fn>
void ForBands(int height, long long pixels, Fn fn) {
  const int bands = (height + kBandRows - 1) / kBandRows;
  RunParallel(bands, ThreadsFor(pixels), [&](int band, int) {
    const int first = band * kBandRows;
    fn(first, std::min(height, first + kBandRows));
  });
}

inline uint32_t Load(const uint8_t* row, int x) {
  uint32_t v;
  std::memcpy(&v, row + std::ptrdiff_t(x) * 4, 4);
  return v;
}

inline void Store(uint8_t* row, int x, uint32_t v) { std::memcpy(row + std::ptrdiff_t(x) * 4, &v, 4); }

// A buffer from the heap. (Picture memory keeps only the sizes a session
// repeats; the pyramid's levels change size with the frames and would push
// the document's own picture blocks out of it.)
template <typename T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t count) : m_data(static_cast<T*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(T)))) {
    if (!m_data) throw std::bad_alloc();
  }
  Buffer(Buffer&& o) noexcept : m_data(o.m_data) { o.m_data = nullptr; }
  Buffer& operator=(Buffer&& o) noexcept {
    std::swap(m_data, o.m_data);
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(m_data); }
  T* data() { return m_data; }
  const T* data() const { return m_data; }

 private:
  T* m_data = nullptr;
};

// One level of the fill's pyramid: per pixel B, G, R and a weight, which is
// 0 (nothing known here yet) or 1 (the colour is known or filled), in
// memory the pyramid owns.
struct Level {
  int width = 0, height = 0;
  float* px = nullptr;  // 4 floats per pixel
  float* Row(int y) { return px + std::ptrdiff_t(y) * width * 4; }
  const float* Row(int y) const { return px + std::ptrdiff_t(y) * width * 4; }
};

// Working memory kept from one fill to the next. On a big picture the
// pyramid takes tens of megabytes, and faulting in fresh pages costs more
// than all of the fill's arithmetic; a user dragging a frame or trying
// levels asks for one fill after another. One block is kept, as large as
// the largest pyramid yet; a fill that starts while another holds it gets
// memory of its own for the while.
class PyramidMemory {
 public:
  explicit PyramidMemory(std::size_t floats) {
    const std::size_t bytes = std::max<std::size_t>(floats, 1) * sizeof(float);
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_busy) {
      if (s_bytes < bytes) {
        std::free(s_block);
        s_block = std::malloc(bytes);
        s_bytes = s_block ? bytes : 0;
        if (!s_block) throw std::bad_alloc();
      }
      s_busy = true;
      m_data = static_cast<float*>(s_block);
      return;
    }
    m_own = std::malloc(bytes);
    if (!m_own) throw std::bad_alloc();
    m_data = static_cast<float*>(m_own);
  }
  ~PyramidMemory() {
    if (m_own) {
      std::free(m_own);
      return;
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    s_busy = false;
  }
  PyramidMemory(const PyramidMemory&) = delete;
  PyramidMemory& operator=(const PyramidMemory&) = delete;
  float* data() { return m_data; }

 private:
  float* m_data = nullptr;
  void* m_own = nullptr;
  static inline std::mutex s_mutex;
  static inline void* s_block = nullptr;
  static inline std::size_t s_bytes = 0;
  static inline bool s_busy = false;
};

// The bilinear taps from a level of `size` pixels onto pixel i of the level
// below (twice the size): pixel centres sit at (i + 0.5) / 2 - 0.5 above.
inline void Taps(int i, int size, int& near, int& far) {
  near = std::min(i / 2, size - 1);
  far = (i & 1) ? std::min(i / 2 + 1, size - 1) : std::max(i / 2 - 1, 0);
}

// The next level up: each pixel the mean of the known pixels among its (up
// to) four children, known when any of them is.
void Halve(const Level& from, Level& to) {
  ForBands(to.height, (long long)from.width * from.height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      float* out = to.Row(y);
      std::fill(out, out + std::ptrdiff_t(to.width) * 4, 0.0f);
      for (int dy = 0; dy < 2 && 2 * y + dy < from.height; ++dy) {
        const float* in = from.Row(2 * y + dy);
        for (int x = 0; x < from.width; ++x) {
          float* o = out + (x / 2) * 4;
          const float* p = in + x * 4;
          if (p[3] == 0.0f) continue;
          o[0] += p[0];
          o[1] += p[1];
          o[2] += p[2];
          o[3] += 1.0f;
        }
      }
      for (int x = 0; x < to.width; ++x) {
        float* o = out + x * 4;
        if (o[3] == 0.0f) continue;
        const float k = 1.0f / o[3];
        o[0] *= k;
        o[1] *= k;
        o[2] *= k;
        o[3] = 1.0f;
      }
    }
  });
}

// Fills the unknown pixels of `level` from the (wholly known) level above:
// the two rows above a row are blended once for the whole row.
void Push(const Level& up, Level& level) {
  ForBands(level.height, (long long)level.width * level.height, [&](int first, int last) {
    std::vector<float> blend(std::size_t(up.width) * 4);
    for (int y = first; y < last; ++y) {
      float* row = level.Row(y);
      int x = 0;
      while (x < level.width && row[x * 4 + 3] != 0.0f) ++x;
      if (x == level.width) continue;
      int y0, y1;
      Taps(y, up.height, y0, y1);
      const float* a = up.Row(y0);
      const float* b = up.Row(y1);
      for (int i = 0; i < up.width * 4; ++i) blend[std::size_t(i)] = 0.75f * a[i] + 0.25f * b[i];
      for (; x < level.width; ++x) {
        float* p = row + x * 4;
        if (p[3] != 0.0f) continue;
        int x0, x1;
        Taps(x, up.width, x0, x1);
        const float* n = &blend[std::size_t(x0) * 4];
        const float* f = &blend[std::size_t(x1) * 4];
        for (int c = 0; c < 3; ++c) p[c] = 0.75f * n[c] + 0.25f * f[c];
        p[3] = 1.0f;
      }
    }
  });
}

// Where the mask is set in a row of n bytes: the first and last set byte
// (first = n when none is), read eight bytes at a time.
inline void MaskedExtent(const uint8_t* m, int n, int& first, int& last) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, m + i, 8);
    if (v) break;
  }
  while (i < n && m[i] == 0) ++i;
  first = i;
  last = -1;
  if (i == n) return;
  int j = n;
  for (; j - 8 >= i; j -= 8) {
    uint64_t v;
    std::memcpy(&v, m + j - 8, 8);
    if (v) break;
  }
  while (m[j - 1] == 0) --j;
  last = j - 1;
}

// Where a row of n mask bytes is clear: the first and last zero byte
// (first = n when none is), eight bytes at a time.
inline void UnmaskedExtent(const uint8_t* m, int n, int& first, int& last) {
  const auto hasZero = [](uint64_t v) { return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0; };
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, m + i, 8);
    if (hasZero(v)) break;
  }
  while (i < n && m[i] != 0) ++i;
  first = i;
  last = -1;
  if (i == n) return;
  int j = n;
  for (; j - 8 >= i; j -= 8) {
    uint64_t v;
    std::memcpy(&v, m + j - 8, 8);
    if (hasZero(v)) break;
  }
  while (m[j - 1] != 0) --j;
  last = j - 1;
}

// One output row of the fill: every masked pixel x among from..to (box
// columns) takes level column tap[x] and the next, weighted by frac[x]:
// base + frac * step per channel, where `base` holds each column's colour
// plus a half (for rounding) and `step` the way to the next column's, four
// floats a column (B, G, R, unused). The row is walked span by span, a span
// being the pixels of one column (`size` pixels from the column's centre to
// the next one's; the first and last columns also take the pixels beyond
// them), four pixels at a time within a span.
void FillMaskedRow(const float* base, const float* step, const int* tap, const float* frac, const uint8_t* m,
                   uint32_t* out, int from, int to, int size, int levelWidth) {
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  for (int x = from; x <= to;) {
    const int c = tap[x];
    const int end = c + 1 < levelWidth ? std::min(to + 1, (c + 1) * size + size / 2) : to + 1;
    const __m128 b = _mm_loadu_ps(base + std::ptrdiff_t(c) * 4), d = _mm_loadu_ps(step + std::ptrdiff_t(c) * 4);
    for (; x + 4 <= end; x += 4) {
      uint32_t bits;
      std::memcpy(&bits, m + x, 4);
      if (bits == 0) continue;
      const __m128 f = _mm_loadu_ps(frac + x);
      const __m128i q0 = _mm_cvttps_epi32(_mm_add_ps(b, _mm_mul_ps(_mm_shuffle_ps(f, f, 0x00), d)));
      const __m128i q1 = _mm_cvttps_epi32(_mm_add_ps(b, _mm_mul_ps(_mm_shuffle_ps(f, f, 0x55), d)));
      const __m128i q2 = _mm_cvttps_epi32(_mm_add_ps(b, _mm_mul_ps(_mm_shuffle_ps(f, f, 0xAA), d)));
      const __m128i q3 = _mm_cvttps_epi32(_mm_add_ps(b, _mm_mul_ps(_mm_shuffle_ps(f, f, 0xFF), d)));
      __m128i pixels = _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)), opaque);
      auto* at = reinterpret_cast<__m128i*>(out + x);
      if (((bits - 0x01010101u) & ~bits & 0x80808080u) != 0) {  // some clear byte: those pixels stay
        const __m128i bytes = _mm_cvtsi32_si128(int(bits));
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, bytes), _mm_unpacklo_epi8(bytes, bytes));
        const __m128i keep = _mm_cmpeq_epi32(wide, _mm_setzero_si128());
        pixels = _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(at)), _mm_andnot_si128(keep, pixels));
      }
      _mm_storeu_si128(at, pixels);
    }
    for (; x < end; ++x) {
      if (m[x] == 0) continue;
      __m128i q = _mm_cvttps_epi32(_mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(frac[x]), d)));
      q = _mm_packs_epi32(q, q);
      out[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(q, q))) | 0xFF000000u;
    }
  }
}

// Writes n bytes from `from` to `to` with stores that bypass the cache where
// `to` allows (16-byte aligned): a mosaic's rows are far too many to stay
// cached, and a plain store would first read each line of `to` in.
// Callers end their writes with _mm_sfence().
inline void StreamRow(uint8_t* to, const void* from, std::size_t n) {
  const auto* in = static_cast<const uint8_t*>(from);
  std::size_t head = std::min(n, std::size_t((16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15));
  std::memcpy(to, in, head);
  std::size_t i = head;
  for (; i + 16 <= n; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  std::memcpy(to + i, in + i, n - i);
}

constexpr int kSmallBlock = 16;  // 16 x 16 x 255 still fits 16 bits

// The mean of each channel of `sums` (four 16-bit lanes: B, G, R, X) over
// `count` pixels, rounded to nearest with halves up, as one opaque pixel.
// (n + 0.5) / count in single precision never lands on the wrong side of a
// whole number for n < 2^17 and count <= 256: the fraction's distance from
// one is at least 0.5 / count, far above the rounding error.
inline uint32_t MeanPixel(__m128i sums, int count) {
  const __m128 n = _mm_cvtepi32_ps(_mm_unpacklo_epi16(sums, _mm_setzero_si128()));
  const __m128 q = _mm_mul_ps(_mm_add_ps(n, _mm_set1_ps(float(count / 2) + 0.5f)), _mm_set1_ps(1.0f / float(count)));
  __m128i v = _mm_cvttps_epi32(q);
  v = _mm_packs_epi32(v, v);
  v = _mm_packus_epi16(v, v);
  return uint32_t(_mm_cvtsi128_si32(v)) | 0xFF000000u;
}

// The rows [top, top + rows) of a mosaic with blocks of at most kSmallBlock
// pixels: the rows summed per column first (16 bits a channel), then each
// block's columns, then one output row made and copied to the others.
// `col` holds 4 * width sums, `line` width pixels.
void MosaicBand(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                int top, int rows, int block, uint16_t* __restrict col, uint32_t* __restrict line) {
  // Strips of whole blocks about 512 pixels wide, so that the sums stay in
  // the nearest cache and reading and writing the picture take turns.
  const int strip = block * std::max(1, 512 / block);
  for (int x0 = 0; x0 < width; x0 += strip) {
    const int n = std::min(strip, width - x0) * 4;
    const uint8_t* at = src + std::ptrdiff_t(top) * srcStride + std::ptrdiff_t(x0) * 4;
    {
      const uint8_t* __restrict in = at;
      for (int i = 0; i < n; ++i) col[i] = in[i];
    }
    for (int y = 1; y < rows; ++y) {
      const uint8_t* __restrict in = at + std::ptrdiff_t(y) * srcStride;
      for (int i = 0; i < n; ++i) col[i] = uint16_t(col[i] + in[i]);
    }
    for (int x = 0; x < n / 4; x += block) {
      const int span = std::min(block, n / 4 - x);
      __m128i sums = _mm_setzero_si128();
      for (int k = 0; k < span; ++k) {
        sums = _mm_add_epi16(sums, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(col + std::ptrdiff_t(x + k) * 4)));
      }
      const uint32_t colour = MeanPixel(sums, span * rows);
      for (int k = 0; k < span; ++k) line[x + k] = colour;
    }
    for (int y = 0; y < rows; ++y) {
      StreamRow(dst + std::ptrdiff_t(top + y) * dstStride + std::ptrdiff_t(x0) * 4, line, std::size_t(n));
    }
  }
}

// Two rows of a mosaic of 2 x 2 blocks, four pixels at a time: the two rows'
// pixels added in 16 bits, each pair of neighbours added by swapping the
// halves of a register, so each register ends up holding its block's sum
// twice: the two output pixels of the block. Returns the pixels done (a
// multiple of 4).
template <bool kStream>
int MosaicRows2(const uint8_t* a, const uint8_t* b, uint8_t* outA, uint8_t* outB, int width) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x * 4));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x * 4));
    __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
    __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
    lo = _mm_add_epi16(lo, _mm_shuffle_epi32(lo, 0x4E));
    hi = _mm_add_epi16(hi, _mm_shuffle_epi32(hi, 0x4E));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    const __m128i out = _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
    if (kStream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(outA + x * 4), out);
      _mm_stream_si128(reinterpret_cast<__m128i*>(outB + x * 4), out);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + x * 4), out);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + x * 4), out);
    }
  }
  return x;
}

// Four rows of a mosaic of 4 x 4 blocks, one block (four pixels of each
// row) at a time, as MosaicRows2 does. Returns the pixels done.
template <bool kStream>
int MosaicRows4(const uint8_t* const in[4], uint8_t* const out[4], int width) {
  const __m128i zero = _mm_setzero_si128(), eight = _mm_set1_epi16(8);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i sum = zero;
    for (int r = 0; r < 4; ++r) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[r] + x * 4));
      sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
    }
    sum = _mm_add_epi16(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, eight), 4);
    const __m128i pixels = _mm_or_si128(_mm_packus_epi16(sum, sum), opaque);
    for (int r = 0; r < 4; ++r) {
      if (kStream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out[r] + x * 4), pixels);
      else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[r] + x * 4), pixels);
    }
  }
  return x;
}

// Blocks of more than kSmallBlock pixels a side: each row of a block summed
// straight into the block's sums.
void MosaicLarge(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                 int height, int block) {
  const int columns = (width + block - 1) / block;
  const int bands = (height + block - 1) / block;
  RunParallel(bands, ThreadsFor((long long)width * height), [&](int band, int) {
    const int top = band * block, bottom = std::min(height, top + block);
    // 64-bit sums: a block may hold more pixels than 32 bits of 255s allow.
    std::vector<uint64_t> sums(std::size_t(columns) * 3, 0);
    std::vector<uint32_t> line(static_cast<std::size_t>(width));
    for (int y = top; y < bottom; ++y) {
      const uint8_t* in = src + y * srcStride;
      for (int bx = 0, x = 0; bx < columns; ++bx) {
        const int end = std::min(width, x + block);
        uint64_t* s = &sums[std::size_t(bx) * 3];
        if (block <= 257) {
          // Blue and red side by side in 16-bit halves of one sum, green in
          // another: a row of a block sums to at most 257 * 255 < 2^16.
          uint32_t br = 0, g = 0;
          for (; x < end; ++x) {
            const uint32_t v = Load(in, x);
            br += v & 0x00FF00FFu;
            g += (v >> 8) & 0xFFu;
          }
          s[0] += br & 0xFFFFu;
          s[1] += g;
          s[2] += br >> 16;
        } else {
          for (; x < end; ++x) {
            s[0] += in[x * 4];
            s[1] += in[x * 4 + 1];
            s[2] += in[x * 4 + 2];
          }
        }
      }
    }
    const uint64_t rows = uint64_t(bottom - top);
    for (int bx = 0; bx < columns; ++bx) {
      const int left = bx * block, right = std::min(width, left + block);
      const uint64_t count = rows * uint64_t(right - left);
      const uint64_t* s = &sums[std::size_t(bx) * 3];
      const uint32_t colour = 0xFF000000u | uint32_t((s[0] + count / 2) / count) |
                              uint32_t((s[1] + count / 2) / count) << 8 | uint32_t((s[2] + count / 2) / count) << 16;
      std::fill(line.begin() + left, line.begin() + right, colour);
    }
    for (int y = top; y < bottom; ++y) StreamRow(dst + y * dstStride, line.data(), std::size_t(width) * 4);
    _mm_sfence();
  });
}

}  // namespace

void MosaicRGB32(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                 int height, int block) {
  if (width <= 0 || height <= 0) return;
  if (block <= 1) {
    ForBands(height, (long long)width * height, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (int x = 0; x < width; ++x) Store(out, x, Load(in, x) | 0xFF000000u);
      }
    });
    return;
  }
  if (block > kSmallBlock) return MosaicLarge(src, srcStride, dst, dstStride, width, height, block);

  // Tasks of whole bands of blocks, at least kBandRows rows each.
  const int bandsPerTask = (kBandRows + block - 1) / block;
  const int bands = (height + block - 1) / block;
  const int tasks = (bands + bandsPerTask - 1) / bandsPerTask;
  const int threads = ThreadsFor((long long)width * height);
  std::vector<Buffer<uint16_t>> cols;
  std::vector<Buffer<uint32_t>> lines;
  for (int t = 0; t < threads; ++t) {
    cols.emplace_back(std::size_t(width) * 4 + 4);
    lines.emplace_back(std::size_t(width));
  }
  RunParallel(tasks, threads, [&](int task, int worker) {
    for (int band = task * bandsPerTask; band < std::min(bands, (task + 1) * bandsPerTask); ++band) {
      const int top = band * block, rows = std::min(block, height - top);
      // The whole-block rows of 2 x 2 and 4 x 4 blocks go the short way;
      // what they leave at the right, and cut bands, the general one.
      int done = 0;
      if (block == 2 && rows == 2) {
        uint8_t* outA = dst + top * dstStride;
        uint8_t* outB = dst + (top + 1) * dstStride;
        const bool aligned = ((reinterpret_cast<std::uintptr_t>(outA) | reinterpret_cast<std::uintptr_t>(outB)) & 15) == 0;
        done = (aligned ? MosaicRows2<true> : MosaicRows2<false>)(src + top * srcStride, src + (top + 1) * srcStride,
                                                                  outA, outB, width - width % 2);
      } else if (block == 4 && rows == 4) {
        const uint8_t* in[4];
        uint8_t* out[4];
        for (int r = 0; r < 4; ++r) {
          in[r] = src + (top + r) * srcStride;
          out[r] = dst + (top + r) * dstStride;
        }
        std::uintptr_t bits = 0;
        for (uint8_t* o : out) bits |= reinterpret_cast<std::uintptr_t>(o);
        done = ((bits & 15) == 0 ? MosaicRows4<true> : MosaicRows4<false>)(in, out, width - width % 4);
      }
      if (done < width) {
        MosaicBand(src + std::ptrdiff_t(done) * 4, srcStride, dst + std::ptrdiff_t(done) * 4, dstStride, width - done,
                   top, rows, block, cols[std::size_t(worker)].data(), lines[std::size_t(worker)].data());
      }
    }
    _mm_sfence();
  });
}

bool FillFromSurroundingsRGB32(const uint8_t* src, std::ptrdiff_t srcStride, const uint8_t* mask,
                               std::ptrdiff_t maskStride, uint8_t* dst, std::ptrdiff_t dstStride, int width,
                               int height, int radius, uint32_t fallback) {
  if (width <= 0 || height <= 0) return true;
  radius = std::clamp(radius, 0, 255);

  // Where each row is masked and where it is not, and the masked area's
  // bounding box.
  std::vector<int> rowFirst(static_cast<std::size_t>(height)), rowLast(static_cast<std::size_t>(height));
  std::vector<int> knownFirst(static_cast<std::size_t>(height)), knownLast(static_cast<std::size_t>(height));
  ForBands(height, (long long)width * height / 8, [&](int firstRow, int lastRow) {
    for (int y = firstRow; y < lastRow; ++y) {
      MaskedExtent(mask + y * maskStride, width, rowFirst[std::size_t(y)], rowLast[std::size_t(y)]);
      UnmaskedExtent(mask + y * maskStride, width, knownFirst[std::size_t(y)], knownLast[std::size_t(y)]);
    }
  });
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    if (rowLast[std::size_t(y)] < 0) continue;
    left = std::min(left, rowFirst[std::size_t(y)]);
    right = std::max(right, rowLast[std::size_t(y)]);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return true;

  // The fill is read from the pyramid level whose pixels are about `radius`
  // wide, so the larger the level, the softer the fill (as a blur of the
  // surroundings would look), at no extra cost; never finer than 8 x 8
  // pixels: deep inside the area a finer level only repeats what it takes
  // from the coarser ones, and near the edge the difference hardly shows,
  // while the finer pyramid would cost more than the whole rest of a
  // fill over most of a big picture.
  int source = 2;  // index in `levels` below: level 2 is an eighth of the size
  while (source < 12 && (2 << (source + 1)) <= radius) ++source;
  const int factor = 2 << source;  // picture pixels per pixel of that level
  // The working area: the box widened so the fill has known pixels to start
  // from at that level's scale.
  const int margin = 2 * factor + 32;
  const int x0 = std::max(0, left - margin), x1 = std::min(width - 1, right + margin);
  const int y0 = std::max(0, top - margin), y1 = std::min(height - 1, bottom + margin);
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  const long long pixels = (long long)w * h;

  try {
    // The first level kept is made straight from the known pixels, in
    // blocks of 8 x 8 (the finer levels are never read).
    const int firstShift = 3;
    const int firstSize = 1 << firstShift;
    source -= firstShift - 1;  // now an index in `levels`
    // Every level's size, halving down to one pixel, all in one block.
    std::vector<Level> levels;
    levels.push_back(Level{(w + firstSize - 1) >> firstShift, (h + firstSize - 1) >> firstShift});
    while (levels.back().width > 1 || levels.back().height > 1)
      levels.push_back(Level{(levels.back().width + 1) / 2, (levels.back().height + 1) / 2});
    std::size_t floats = 0;
    for (const Level& level : levels) floats += std::size_t(level.width) * std::size_t(level.height) * 4;
    PyramidMemory memory(floats);
    {
      float* at = memory.data();
      for (Level& level : levels) {
        level.px = at;
        at += std::size_t(level.width) * std::size_t(level.height) * 4;
      }
    }
    Level& first = levels[0];
    ForBands(first.height, pixels, [&](int firstRow, int lastRow) {
      // Column sums over the block's rows first (blue and red in 16-bit
      // halves: at most 8 rows of 255), in loops the compiler vectorises;
      // then the blocks' sums across.
      std::vector<uint32_t> br(static_cast<std::size_t>(w)), g(static_cast<std::size_t>(w)),
          n(static_cast<std::size_t>(w));
      for (int ly = firstRow; ly < lastRow; ++ly) {
        // Only the blocks between the first and the last known pixel of
        // the block's rows can know anything (with frames hiding all but a
        // little, most of the picture is never read).
        const int rowsEnd = std::min(h, (ly + 1) << firstShift);
        int known0 = w, known1 = -1;
        for (int y = ly << firstShift; y < rowsEnd; ++y) {
          if (knownLast[std::size_t(y0 + y)] < 0) continue;
          known0 = std::min(known0, std::max(0, knownFirst[std::size_t(y0 + y)] - x0));
          known1 = std::max(known1, std::min(w - 1, knownLast[std::size_t(y0 + y)] - x0));
        }
        float* out = first.Row(ly);
        if (known1 < known0) {
          std::fill(out, out + std::ptrdiff_t(first.width) * 4, 0.0f);
          continue;
        }
        const int bx0 = known0 >> firstShift, bx1 = known1 >> firstShift;
        const int xs = bx0 << firstShift, xe = std::min(w, (bx1 + 1) << firstShift);
        std::fill(out, out + std::ptrdiff_t(bx0) * 4, 0.0f);
        std::fill(out + std::ptrdiff_t(bx1 + 1) * 4, out + std::ptrdiff_t(first.width) * 4, 0.0f);
        std::fill(br.begin() + xs, br.begin() + xe, 0u);
        std::fill(g.begin() + xs, g.begin() + xe, 0u);
        std::fill(n.begin() + xs, n.begin() + xe, 0u);
        for (int y = ly << firstShift; y < rowsEnd; ++y) {
          const uint8_t* in = src + std::ptrdiff_t(y0 + y) * srcStride + std::ptrdiff_t(x0) * 4;
          const uint8_t* m = mask + std::ptrdiff_t(y0 + y) * maskStride + x0;
          uint32_t* __restrict pbr = br.data();
          uint32_t* __restrict pg = g.data();
          uint32_t* __restrict pn = n.data();
          for (int x = xs, end = xe; x < end; ++x) {  // `end`: read once, not after every store
            const uint32_t keep = m[x] == 0 ? 0xFFFFFFFFu : 0u;
            const uint32_t v = Load(in, x) & keep;
            pbr[x] += v & 0x00FF00FFu;
            pg[x] += (v >> 8) & 0xFFu;
            pn[x] += keep & 1u;
          }
        }
        for (int bx = bx0; bx <= bx1; ++bx) {
          uint32_t sbr = 0, sg = 0, sn = 0;
          for (int x = bx << firstShift; x < std::min(w, (bx + 1) << firstShift); ++x) {
            sbr += br[std::size_t(x)];
            sg += g[std::size_t(x)];
            sn += n[std::size_t(x)];
          }
          float* o = out + bx * 4;
          if (sn == 0) {
            o[0] = o[1] = o[2] = o[3] = 0.0f;
            continue;
          }
          // At most 64 pixels of 255 per half: the halves can't carry into each other.
          const float k = 1.0f / float(sn);
          o[0] = float(sbr & 0xFFFFu) * k;
          o[1] = float(sg) * k;
          o[2] = float(sbr >> 16) * k;
          o[3] = 1.0f;
        }
      }
    });
    for (std::size_t k = 1; k < levels.size(); ++k) Halve(levels[k - 1], levels[k]);
    Level& apex = levels.back();
    if (apex.px[3] == 0.0f) {
      // Nothing around the area is known (it covers the whole picture):
      // the fill colour, exactly.
      const uint32_t colour = (fallback & 0x00FFFFFFu) | 0xFF000000u;
      ForBands(height, (long long)width * height, [&](int firstRow, int lastRow) {
        for (int y = firstRow; y < lastRow; ++y) {
          const uint8_t* m = mask + y * maskStride;
          uint8_t* out = dst + y * dstStride;
          for (int x = 0; x < width; ++x) {
            if (m[x] != 0) Store(out, x, colour);
          }
        }
      });
      return true;
    }
    source = std::min(source, int(levels.size()) - 1);
    for (std::size_t k = levels.size() - 1; k-- > std::size_t(source);) Push(levels[k + 1], levels[k]);

    // Every masked pixel: the source level interpolated bilinearly (pixel
    // centres at (i + 0.5) * factor). The columns' taps are the same on
    // every row; each row first blends its two source rows, then fills the
    // stretch where it is masked.
    const Level& from = levels[std::size_t(source)];
    const float scale = 1.0f / float(factor);
    std::vector<int> tap(static_cast<std::size_t>(w));
    std::vector<float> frac(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
      const float u = std::max(0.0f, (float(x) + 0.5f) * scale - 0.5f);
      tap[std::size_t(x)] = std::min(int(u), from.width - 1);
      frac[std::size_t(x)] = tap[std::size_t(x)] + 1 < from.width ? u - float(tap[std::size_t(x)]) : 0.0f;
    }
    ForBands(h, pixels, [&](int firstRow, int lastRow) {
      std::vector<float> base(std::size_t(from.width + 1) * 4), step(std::size_t(from.width + 1) * 4);
      for (int y = firstRow; y < lastRow; ++y) {
        if (rowLast[std::size_t(y0 + y)] < 0) continue;
        const int from0 = rowFirst[std::size_t(y0 + y)] - x0, to0 = rowLast[std::size_t(y0 + y)] - x0;
        const uint8_t* m = mask + std::ptrdiff_t(y0 + y) * maskStride + x0;
        auto* out = reinterpret_cast<uint32_t*>(dst + std::ptrdiff_t(y0 + y) * dstStride + std::ptrdiff_t(x0) * 4);
        const float v = std::max(0.0f, (float(y) + 0.5f) * scale - 0.5f);
        const int r0 = std::min(int(v), from.height - 1), r1 = std::min(r0 + 1, from.height - 1);
        const float fy = r1 > r0 ? v - float(r0) : 0.0f;
        const float* a = from.Row(r0);
        const float* b = from.Row(r1);
        // The row's colour at each column (plus the half), and the step to
        // the next (none after the last).
        float* pb = base.data();
        float* ps = step.data();
        const int n = from.width * 4;
        for (int i = 0; i < n; ++i) pb[i] = a[i] + fy * (b[i] - a[i]);
        for (int i = n; i < n + 4; ++i) pb[i] = pb[i - 4];  // the last column once more: no step after it
        for (int i = 0; i < n; ++i) ps[i] = pb[i + 4] - pb[i];
        for (int i = 0; i < n; ++i) pb[i] += 0.5f;
        FillMaskedRow(pb, ps, tap.data(), frac.data(), m, out, from0, to0, factor, from.width);
      }
      _mm_sfence();
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace imaging
