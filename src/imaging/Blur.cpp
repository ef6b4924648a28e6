#include "imaging/Blur.h"

#include "imaging/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The vector types travel between inlined helpers only; the ABI notes about
// passing them by value do not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"

// How it works
// ------------
// Small radii have a road of their own (see "Small radii" below). Beyond
// them, blurring is done along rows and then along columns, both times into
// the destination. Between the passes each pixel holds its three channels as
// 10-bit numbers in quarter levels (the fourth byte is free), so the rounding
// in between stays well under a level and no picture-sized buffer is needed:
// on a 24-megapixel picture, first-touch page faults on such a buffer cost as
// much as the blur.
//
// All arithmetic is in floats, as many lanes at a time as the instruction
// set's registers hold (16 for AVX-512, 8 for AVX2, 4 for SSE2), one vector
// per colour channel, so no lane is spent on the fourth byte. In the row
// pass the lanes are one pixel of each of as many rows, transposed in square
// blocks into a padded line; in the column pass they are neighbouring pixels
// of a row, a cache line's width of columns gathered into padded lines.
// The running sums walk along each line into a second one, which is then
// written back. Seven sums a channel: AVX-512's 32 registers hold all three
// channels' 21 at once, AVX2's and SSE2's 16 one channel's, so those walk
// each line three times, which still costs far less than keeping sums in
// memory. Every lane does the same operations in the same order, so every
// set gives the same bytes: the one multiply-add that AVX2 and AVX-512 fuse
// (a factor times a sample into a running sum) has an exact product, its
// factor being rounded to few enough bits (ShortFactor), so one rounding and
// two give the same; every other one stays a multiply and an add.
//
// Small radii take the plain weighted sum of the 2r+1 neighbours in 16-bit
// integers, in one walk down the picture. Beyond them, so that the work per
// pixel does not grow with the radius, the truncated kernel is written over
// its window k = -r..r as
//     w(k) ~ a0 + a1 cos(t k) + a2 cos(2 t k) + a3 cos(3 t k),  t = 2 pi / (2r+1)
// (least squares, constrained to sum 1 so flat areas stay exactly flat; the
// fitted kernel is within a few hundredths of a level of the true one on a
// step or a lone pixel, and has no negative weight). Each term is a sliding
// sum over the window: the box sum for a0 and, for each cosine, the complex
// sum of f(j) e^{i m t j}. The cosines' period is the window itself, so the
// sample entering and the one leaving have the same phase: moving the window
// by one pixel adds their difference, two products a term, with the phase
// taken from a table by j mod (2r+1), so the sums do not drift along long
// lines.
//
// Both passes are split over the cores in blocks of one vector's rows or a
// cache line's columns (the small radii's walk, in stripes of columns).

namespace imaging {
namespace {

constexpr int kMaxRadius = 255;
// Up to this radius the plain weighted sum in fixed point is taken. Its cost
// grows with the radius, that of the sliding sums does not, but the sliding
// sums cost far more per pixel on AVX2 and SSE2 than on AVX-512. The radius
// where the roads part must be the same on every path (they round
// differently), so it is where the narrower paths still gain and AVX-512
// loses little (24-megapixel pictures, two busy cores: AVX2 about 36-43 ms
// at radius 8 against 50-55 for the sliding sums, SSE2 75 against 120-135;
// AVX-512 about 29-45 against 30).
constexpr int kFixedMaxRadius = 8;
constexpr int kWaves = 3;  // cosine terms next to the box term
constexpr int kMaxPeriod = 2 * kMaxRadius + 1;
constexpr float kPackScale = 4.0f;   // quarter levels between the passes
constexpr int32_t kPackMax = 1023;  // 10 bits
constexpr int kPrefetchRows = 24;
constexpr int kPrefetchPixels = 128;

struct Kernel {
  int radius = 0;
  // Plain sum in fixed point (radius <= kFixedMaxRadius): the weight of the
  // centre and of each pair of offsets +-k, in 1/65536, summing to 65536;
  // and what makes up for the truncated products after each pass.
  bool fixed = false;
  uint16_t fixedWeights[kFixedMaxRadius + 1] = {};
  uint16_t rowBias = 0, columnBias = 0;
  // Sliding sums.
  int period = 0;  // 2 radius + 1
  float rowBox = 0, colBox = 0;
  // The phases of every term step together: term m turns by m+1 steps of
  // 2 pi / period per sample. So one count q of samples (mod the period)
  // picks every factor, from rows laid out for it: the factors of one step
  // sit side by side, and the walk needs one index, not one per term.
  // wave[q]: e^{i (m+1) 2 pi q / period} as cos, sin for each term m.
  float wave[kMaxPeriod][2 * kWaves];
  // Output weights a_m e^{i (m+1) 2 pi q / period} (cos, sin per term), one
  // table per pass.
  float rowOut[kMaxPeriod][2 * kWaves];
  float colOut[kMaxPeriod][2 * kWaves];
  // The same three tables with every factor broadcast into a vector, for
  // the instruction sets that would otherwise broadcast each one per use.
  const void* splat = nullptr;
};

std::vector<double> TruncatedGaussian(int radius) {
  const double sigma = radius / 3.0;
  std::vector<double> w(radius + 1);
  double sum = 0;
  for (int k = 0; k <= radius; ++k) {
    w[k] = std::exp(-double(k) * k / (2 * sigma * sigma));
    sum += k == 0 ? w[k] : 2 * w[k];
  }
  for (double& v : w) v /= sum;
  return w;
}

// Solves a small dense system in place (Gaussian elimination, partial pivot).
template <int N>
void Solve(double (&a)[N][N], double (&b)[N]) {
  for (int i = 0; i < N; ++i) {
    int pivot = i;
    for (int r = i + 1; r < N; ++r)
      if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;
    std::swap(a[i], a[pivot]);
    std::swap(b[i], b[pivot]);
    for (int r = 0; r < N; ++r) {
      if (r == i) continue;
      const double f = a[r][i] / a[i][i];
      for (int c = i; c < N; ++c) a[r][c] -= f * a[i][c];
      b[r] -= f * b[i];
    }
  }
  for (int i = 0; i < N; ++i) b[i] /= a[i][i];
}

// Rounds the weights to 1/65536 so that they sum to exactly 65536 (largest
// remainders round up), a pair's weight counted once for both offsets.
void MakeFixedWeights(const std::vector<double>& w, Kernel& k) {
  const int r = k.radius;
  k.fixed = true;
  double exact[kFixedMaxRadius + 1];
  long total = 0;
  for (int i = 0; i <= r; ++i) {
    exact[i] = (i == 0 ? 1 : 2) * w[i] * 65536.0;
    k.fixedWeights[i] = uint16_t(std::floor(exact[i]));
    total += k.fixedWeights[i];
  }
  for (; total < 65536; ++total) {
    int largest = 0;
    for (int i = 1; i <= r; ++i)
      if (exact[i] - k.fixedWeights[i] > exact[largest] - k.fixedWeights[largest]) largest = i;
    ++k.fixedWeights[largest];
  }
  // Each of the r+1 products of a pass drops half a unit on average. The row
  // pass also halves its result (with rounding) to fit the next pass.
  k.rowBias = uint16_t((r + 1) / 2 + 1);
  k.columnBias = uint16_t((r + 1) / 2);
}

// A factor of the running sums, rounded to kFactorBits significant bits: its
// product with any sample difference (at most 10 bits) is then exact in a
// float, so a multiply-add fused into one rounding gives the very sum that a
// multiply and an add give, and the paths that have the fused instruction
// can take it without changing a byte.
constexpr int kFactorBits = 14;
static_assert((kPackMax >> (24 - kFactorBits)) == 0, "a factor times a sample difference must fit a float's 24 bits");

float ShortFactor(double v) {
  if (v == 0) return 0;
  int exponent = 0;
  const double mantissa = std::frexp(v, &exponent);  // 0.5 <= |mantissa| < 1
  return float(std::ldexp(std::nearbyint(std::ldexp(mantissa, kFactorBits)), exponent - kFactorBits));
}

void MakeKernel(int radius, Kernel& k) {
  k.radius = radius;
  const std::vector<double> w = TruncatedGaussian(radius);
  if (radius <= kFixedMaxRadius) {
    MakeFixedWeights(w, k);
    return;
  }
  constexpr int kTerms = kWaves + 1;
  // The cosines' period is the window: a sample leaving it has the phase of
  // the one entering, so the sums move by their difference alone.
  const double t = 2 * M_PI / (2 * radius + 1);
  // Least squares over the window with the sum pinned to 1 (Lagrange).
  double a[kTerms + 1][kTerms + 1] = {};
  double b[kTerms + 1] = {};
  for (int j = -radius; j <= radius; ++j) {
    double basis[kTerms];
    for (int m = 0; m < kTerms; ++m) basis[m] = std::cos(m * t * j);
    for (int m = 0; m < kTerms; ++m) {
      for (int n = 0; n < kTerms; ++n) a[m][n] += 2 * basis[m] * basis[n];
      b[m] += 2 * basis[m] * w[std::abs(j)];
      a[m][kTerms] += basis[m];
      a[kTerms][m] += basis[m];
    }
  }
  b[kTerms] = 1;
  Solve(a, b);

  k.period = 2 * radius + 1;
  k.rowBox = float(b[0] * kPackScale);
  k.colBox = float(b[0] / kPackScale);
  for (int q = 0; q < k.period; ++q) {
    for (int m = 0; m < kWaves; ++m) {
      // The phase as a whole number of steps, reduced, so that every angle
      // is taken in 0..2pi as in a table per term.
      const int p = (m + 1) * q % k.period;
      const double c = std::cos(t * p), s = std::sin(t * p);
      k.wave[q][2 * m] = ShortFactor(c);
      k.wave[q][2 * m + 1] = ShortFactor(s);
      const double am = b[m + 1];
      k.rowOut[q][2 * m] = float(am * c * kPackScale);
      k.rowOut[q][2 * m + 1] = float(am * s * kPackScale);
      k.colOut[q][2 * m] = float(am * c / kPackScale);
      k.colOut[q][2 * m + 1] = float(am * s / kPackScale);
    }
  }
}

struct Job {
  const Kernel* kernel;
  const uint8_t* src;
  std::ptrdiff_t srcStride;
  uint8_t* dst;
  std::ptrdiff_t dstStride;
  int width, height;
  // Plain sum in fixed point: the width of the stripes of columns, and (in
  // place only) the source columns around each stripe boundary.
  int stripeWidth = 0;
  const uint8_t* halo = nullptr;

  uint8_t* DstRow(int y) const { return dst + std::ptrdiff_t(y) * dstStride; }
};

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The loops over channels and cosine terms must be unrolled for the running
// sums to stay in registers.
#define UNROLL _Pragma("GCC unroll 4")
#define UNROLL_ALL _Pragma("GCC unroll 32")
// Per-thread buffers: a transposed strip of rows, a column strip's ring, or
// the small radii's line and ring, aligned for any vector. (std::vector of
// a vector type would not keep its alignment: the attribute is lost in the
// template argument.)
class Workspace {
 public:
  template <class V>
  V* Get(std::size_t count) {
    const std::size_t blocks = (count * sizeof(V) + sizeof(Block) - 1) / sizeof(Block);
    if (blocks > blocks_.size()) blocks_.resize(blocks);
    return reinterpret_cast<V*>(blocks_.data());
  }

 private:
  struct alignas(64) Block {
    unsigned char bytes[64];
  };
  std::vector<Block> blocks_;
};

// GCC compiles the generic code into the wider bodies; clang would need the
// vector types kept out of the function boundaries, so a clang build (the
// fuzzing one) keeps to SSE2.
#if defined(__clang__) || !(defined(__x86_64__) || defined(__i386__))
#define VELMORA_BLUR_WIDE 0
#else
#define VELMORA_BLUR_WIDE 1
#define VELMORA_AVX2 __attribute__((target("avx2,fma"), flatten))
#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma"), flatten))
#endif

// The float maximum and minimum of each width: the compiler does not make
// these instructions of the generic `a > b ? a : b`, which is exactly what
// they do.
using F4 = float __attribute__((vector_size(16)));
#if defined(__x86_64__) || defined(__i386__)
inline F4 Max(F4 a, F4 b) { return F4(_mm_max_ps(__m128(a), __m128(b))); }
inline F4 Min(F4 a, F4 b) { return F4(_mm_min_ps(__m128(a), __m128(b))); }
#else
inline F4 Max(F4 a, F4 b) { return a > b ? a : b; }
inline F4 Min(F4 a, F4 b) { return a < b ? a : b; }
#endif
#if VELMORA_BLUR_WIDE
using F8 = float __attribute__((vector_size(32)));
using F16 = float __attribute__((vector_size(64)));
__attribute__((target("avx"))) inline F8 Max(F8 a, F8 b) { return F8(_mm256_max_ps(__m256(a), __m256(b))); }
__attribute__((target("avx"))) inline F8 Min(F8 a, F8 b) { return F8(_mm256_min_ps(__m256(a), __m256(b))); }
// (The builtins, as the intrinsics' undefined merge source draws a false
// warning from GCC.)
__attribute__((target("avx512f"))) inline F16 Max(F16 a, F16 b) {
  return __builtin_ia32_maxps512_mask(a, b, a, 0xFFFF, _MM_FROUND_CUR_DIRECTION);
}
__attribute__((target("avx512f"))) inline F16 Min(F16 a, F16 b) {
  return __builtin_ia32_minps512_mask(a, b, a, 0xFFFF, _MM_FROUND_CUR_DIRECTION);
}
#endif

// a * b + c. Where it is one instruction it rounds once, which gives the same
// as two roundings only because the products the sums take are exact (see
// ShortFactor); it is used for nothing else.
inline F4 MulAdd(F4 a, F4 b, F4 c) { return a * b + c; }
#if VELMORA_BLUR_WIDE
__attribute__((target("avx2,fma"))) inline F8 MulAdd(F8 a, F8 b, F8 c) {
  return F8(_mm256_fmadd_ps(__m256(a), __m256(b), __m256(c)));
}
__attribute__((target("avx512f"))) inline F16 MulAdd(F16 a, F16 b, F16 c) {
  return __builtin_ia32_vfmaddps512_mask(a, b, c, 0xFFFF, _MM_FROUND_CUR_DIRECTION);
}
#endif

// Rounds to the nearest whole number (ties to even) and clamps into 0..top,
// as 32-bit integers. SSE2 has no 32-bit integer minimum and maximum, so it
// clamps first in floats and rounds by adding 1.5 * 2^23, which leaves the
// rounded value in the low bits of the float's pattern; the wider sets round
// with the conversion instruction and clamp in integers, which keeps the
// float units free for the sums. (Clamping to whole numbers before or after
// rounding gives the same.)
using U4 = uint32_t __attribute__((vector_size(16)));
inline U4 RoundClamp(F4 v, float top) {
  v = Min(Max(v, F4{}), F4{} + top);
  return U4(v + 12582912.0f) - 0x4B400000u;
}
#if VELMORA_BLUR_WIDE
using U8 = uint32_t __attribute__((vector_size(32)));
using U16 = uint32_t __attribute__((vector_size(64)));
__attribute__((target("avx2"))) inline U8 RoundClamp(F8 v, float top) {
  const __m256i i = _mm256_cvtps_epi32(__m256(v));
  return U8(_mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(int(top))));
}
__attribute__((target("avx512f"))) inline U16 RoundClamp(F16 v, float top) {
  const __m512i i = __m512i(__builtin_ia32_cvtps2dq512_mask(v, __v16si(_mm512_setzero_si512()), 0xFFFF,
                                                              _MM_FROUND_CUR_DIRECTION));
  const __v16si zero = {}, high = __v16si{} + int(top);
  const __v16si low = __builtin_ia32_pmaxsd512_mask(__v16si(i), zero, zero, 0xFFFF);
  return U16(__builtin_ia32_pminsd512_mask(low, high, zero, 0xFFFF));
}
#endif

// ---- Sliding sums, in each instruction set's vector width -------------------
//
// The kernels are written once with the compiler's generic vector types and
// compiled once per instruction set (the entry points further down carry the
// target attributes and pull everything in with `flatten`), each in vectors
// of its own register width: vectors wider than the registers are split by
// the compiler into halves that go through the stack. The lanes are
// independent and every lane does the same operations in the same order, so
// every width gives the same bytes.

// Columns per task of the column pass: one cache line of pixels.
constexpr int kColumnPixels = 16;

namespace lanes4 {
constexpr int kLanes = 4;
constexpr int kHeld = 1;
constexpr bool kSplatTables = true;
#include "imaging/BlurSliding.inc"
}  // namespace lanes4

#if VELMORA_BLUR_WIDE
namespace lanes8 {
constexpr int kLanes = 8;
constexpr int kHeld = 1;
constexpr bool kSplatTables = true;
#include "imaging/BlurSliding.inc"
}  // namespace lanes8

namespace lanes16 {
constexpr int kLanes = 16;
constexpr int kHeld = 3;
constexpr bool kSplatTables = false;
#include "imaging/BlurSliding.inc"
}  // namespace lanes16
#endif


// ---- Small radii: the plain sum in 16-bit fixed point ------------------------
//
// The picture is cut into stripes of columns, and each stripe is walked down
// once: every source row of the stripe (with r more pixels each side) is
// read once and blurred along itself into a ring of the rows that the
// column sums need, and every output row is summed from the ring and written
// once (two rows at a time, sharing the loads). The ring stays in the cache,
// so the picture is read and written once, like a copy. Each row is split
// into its three colour channels as it is read, and put back together as it
// is written, so that no lane is spent on the fourth byte; as many samples
// of one channel to a vector as a register holds.
//
// Samples are unsigned 16-bit numbers in 1/128 levels, so that two of them
// add up without overflow; each pair of samples at +-k is added first and
// multiplied once by the pair's weight (in 1/65536, the weights summing to
// exactly 65536), keeping the high half of the product: 1/256 levels. A pass
// sums r+1 products, each truncated; a fixed bias makes up for them on
// average and is small enough that a flat area stays exactly flat.

constexpr int kStripePixels = 256;
constexpr int kFixedAhead = 4;  // rows prefetched ahead

// Each instruction set sums in vectors of its own register width: wider
// generic vectors than the registers are split by the compiler into halves
// that travel through the stack, which made the AVX2 path slower than SSE2.
// W holds the samples (16 bits).
struct OnSse2 {
  static constexpr int kFixedLanes = 8;
  typedef uint16_t W __attribute__((vector_size(16)));
};
#if VELMORA_BLUR_WIDE
struct OnAvx2 {
  static constexpr int kFixedLanes = 16;
  typedef uint16_t W __attribute__((vector_size(32)));
};
struct OnAvx512 {
  static constexpr int kFixedLanes = 32;
  typedef uint16_t W __attribute__((vector_size(64)));
};
#endif

// The high half of a * b, per lane.
inline OnSse2::W MulHigh(OnSse2, OnSse2::W a, OnSse2::W b) {
#if defined(__x86_64__) || defined(__i386__)
  return OnSse2::W(_mm_mulhi_epu16(__m128i(a), __m128i(b)));
#else
  typedef uint32_t D __attribute__((vector_size(32)));
  return __builtin_convertvector((__builtin_convertvector(a, D) * __builtin_convertvector(b, D)) >> 16, OnSse2::W);
#endif
}

#if VELMORA_BLUR_WIDE
__attribute__((target("avx2"))) inline OnAvx2::W MulHigh(OnAvx2, OnAvx2::W a, OnAvx2::W b) {
  return OnAvx2::W(_mm256_mulhi_epu16(__m256i(a), __m256i(b)));
}

__attribute__((target("avx512f,avx512bw"))) inline OnAvx512::W MulHigh(OnAvx512, OnAvx512::W a, OnAvx512::W b) {
  return OnAvx512::W(_mm512_mulhi_epu16(__m512i(a), __m512i(b)));
}
#endif

template <class W>
inline W LoadW(const uint16_t* p) {
  W v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class W>
inline void StoreW(uint16_t* p, W v) {
  std::memcpy(p, &v, sizeof v);
}

// Spread: the kFixedLanes pixels at p split into their three colour
// channels, in 1/128 levels, in the pixels' order (the fourth byte left
// out). Gather: three channels' levels (at most 255 each) put back together
// into the pixels' words, the fourth byte 0xFF, written at p: streamed past
// the cache where p is aligned for it and the vector is whole, else stored
// (the first `count` pixels only).
inline void Spread(OnSse2, const uint8_t* p, OnSse2::W* out) {
#if defined(__x86_64__) || defined(__i386__)
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i mask = _mm_set1_epi32(0xFF << 7);
  // (Each channel is at most 255 << 7, so the signed pack keeps it.)
  out[0] = OnSse2::W(_mm_packs_epi32(_mm_and_si128(_mm_slli_epi32(lo, 7), mask), _mm_and_si128(_mm_slli_epi32(hi, 7), mask)));
  out[1] = OnSse2::W(_mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 1), mask), _mm_and_si128(_mm_srli_epi32(hi, 1), mask)));
  out[2] = OnSse2::W(_mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 9), mask), _mm_and_si128(_mm_srli_epi32(hi, 9), mask)));
#else
  for (int i = 0; i < OnSse2::kFixedLanes; ++i)
    for (int c = 0; c < 3; ++c) out[c][i] = uint16_t(p[4 * i + c] << 7);
#endif
}

inline void Gather(OnSse2, uint8_t* p, OnSse2::W b, OnSse2::W g, OnSse2::W r, int count) {
#if defined(__x86_64__) || defined(__i386__)
  const __m128i bg = _mm_or_si128(__m128i(b), _mm_slli_epi16(__m128i(g), 8));
  const __m128i rx = _mm_or_si128(__m128i(r), _mm_set1_epi16(short(0xFF00)));
  const __m128i lo = _mm_unpacklo_epi16(bg, rx), hi = _mm_unpackhi_epi16(bg, rx);
  if (count == OnSse2::kFixedLanes && reinterpret_cast<std::uintptr_t>(p) % 16 == 0) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), lo);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + 16), hi);
  } else if (count == OnSse2::kFixedLanes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), hi);
  } else {
    alignas(16) uint8_t part[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(part), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(part + 16), hi);
    std::memcpy(p, part, std::size_t(count) * 4);
  }
#else
  for (int i = 0; i < count; ++i) {
    p[4 * i] = uint8_t(b[i]);
    p[4 * i + 1] = uint8_t(g[i]);
    p[4 * i + 2] = uint8_t(r[i]);
    p[4 * i + 3] = 0xFF;
  }
#endif
}

#if VELMORA_BLUR_WIDE
// The packs work within each 128-bit part of the register; the permutes put
// the pixels back in order.
__attribute__((target("avx2"))) inline OnAvx2::W Pack(__m256i a, __m256i b) {
  return OnAvx2::W(_mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
}

__attribute__((target("avx512f,avx512bw"))) inline OnAvx512::W Pack(__m512i a, __m512i b) {
  // (The builtin, as the intrinsic's undefined merge source draws a false
  // warning from GCC.)
  const __v8di order = {0, 2, 4, 6, 1, 3, 5, 7};
  return OnAvx512::W(__builtin_ia32_permvardi512_mask(__v8di(_mm512_packus_epi32(a, b)), order, __v8di{}, 0xFF));
}

__attribute__((target("avx2"))) inline void Spread(OnAvx2, const uint8_t* p, OnAvx2::W* out) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i mask = _mm256_set1_epi32(0xFF << 7);
  out[0] = Pack(_mm256_and_si256(_mm256_slli_epi32(lo, 7), mask), _mm256_and_si256(_mm256_slli_epi32(hi, 7), mask));
  out[1] = Pack(_mm256_and_si256(_mm256_srli_epi32(lo, 1), mask), _mm256_and_si256(_mm256_srli_epi32(hi, 1), mask));
  out[2] = Pack(_mm256_and_si256(_mm256_srli_epi32(lo, 9), mask), _mm256_and_si256(_mm256_srli_epi32(hi, 9), mask));
}

__attribute__((target("avx2"))) inline void Gather(OnAvx2, uint8_t* p, OnAvx2::W b, OnAvx2::W g, OnAvx2::W r, int count) {
  const __m256i bg = _mm256_or_si256(__m256i(b), _mm256_slli_epi16(__m256i(g), 8));
  const __m256i rx = _mm256_or_si256(__m256i(r), _mm256_set1_epi16(short(0xFF00)));
  const __m256i lo = _mm256_unpacklo_epi16(bg, rx), hi = _mm256_unpackhi_epi16(bg, rx);
  const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
  if (count == OnAvx2::kFixedLanes && reinterpret_cast<std::uintptr_t>(p) % 32 == 0) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), first);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p + 32), second);
  } else if (count == OnAvx2::kFixedLanes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), second);
  } else {
    alignas(32) uint8_t part[64];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(part + 32), second);
    std::memcpy(p, part, std::size_t(count) * 4);
  }
}

__attribute__((target("avx512f,avx512bw"))) inline void Spread(OnAvx512, const uint8_t* p, OnAvx512::W* out) {
  U16 lo, hi;
  std::memcpy(&lo, p, sizeof lo);
  std::memcpy(&hi, p + 64, sizeof hi);
  const uint32_t mask = 0xFF << 7;
  out[0] = Pack(__m512i((lo << 7) & mask), __m512i((hi << 7) & mask));
  out[1] = Pack(__m512i((lo >> 1) & mask), __m512i((hi >> 1) & mask));
  out[2] = Pack(__m512i((lo >> 9) & mask), __m512i((hi >> 9) & mask));
}

__attribute__((target("avx512f,avx512bw"))) inline void Gather(OnAvx512, uint8_t* p, OnAvx512::W b, OnAvx512::W g, OnAvx512::W r, int count) {
  const __m512i bg = __m512i(b | (g << 8)), rx = __m512i(r | uint16_t(0xFF00));
  const __m512i lo = _mm512_unpacklo_epi16(bg, rx), hi = _mm512_unpackhi_epi16(bg, rx);
  const __m512i first = _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), hi);
  const __m512i second = _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), hi);
  if (count == OnAvx512::kFixedLanes && reinterpret_cast<std::uintptr_t>(p) % 64 == 0) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p), first);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(p + 64), second);
  } else if (count == OnAvx512::kFixedLanes) {
    _mm512_storeu_si512(p, first);
    _mm512_storeu_si512(p + 64, second);
  } else {
    alignas(64) uint8_t part[128];
    _mm512_store_si512(part, first);
    _mm512_store_si512(part + 64, second);
    std::memcpy(p, part, std::size_t(count) * 4);
  }
}
#endif

// The weighted sum of rows[0..2r] at `at`, rows[r] the centre, in 1/256
// levels (weights[i] splatted from the kernel's).
template <class Isa, int r>
inline typename Isa::W FixedSum(const typename Isa::W* weights, const uint16_t* const* rows, std::ptrdiff_t at) {
  using VW = typename Isa::W;
  VW acc = MulHigh(Isa{}, LoadW<VW>(rows[r] + at) << 1, weights[0]);
  UNROLL_ALL
  for (int i = 1; i <= r; ++i)
    acc += MulHigh(Isa{}, LoadW<VW>(rows[r - i] + at) + LoadW<VW>(rows[r + i] + at), weights[i]);
  return acc;
}

template <class Isa, int r>
inline void FixedStripe(const Job& job, int task, Workspace& ws) {
  using VW = typename Isa::W;
  constexpr int kFixedLanes = Isa::kFixedLanes;
  constexpr int span = 2 * r + 2;  // rows in the ring
  const Kernel& k = *job.kernel;
  const int w = job.width, h = job.height;
  const int x0 = task * job.stripeWidth, n = std::min(job.stripeWidth, w - x0);
  const int whole = n / kFixedLanes * kFixedLanes;
  // Samples of one channel of a row, in whole vectors.
  const std::size_t rounded = std::size_t(n + kFixedLanes - 1) / kFixedLanes * kFixedLanes;
  // The three channels of the padded source row (r pixels each side, room
  // for whole vectors), then the ring of blurred rows (three channels each).
  const std::size_t planeLength = rounded + 2 * std::size_t(r) + kFixedLanes;
  uint16_t* const line = ws.Get<uint16_t>(3 * planeLength + span * 3 * rounded + kFixedLanes);
  uint16_t* const ring = line + 3 * planeLength;
  VW weights[r + 1];
  for (int i = 0; i <= r; ++i) weights[i] = VW{} + k.fixedWeights[i];
  const VW rowBias = VW{} + k.rowBias;
  const VW columnBias = VW{} + uint16_t(128 + k.columnBias);

  // Source pixel x (already within the picture) of row y: a neighbouring
  // stripe's pixels come from the halo when working in place, since that
  // stripe may have written over them by now.
  const auto sourcePixel = [&](int x, int y) -> const uint8_t* {
    if (job.halo && (x < x0 || x >= x0 + n)) {
      const int boundary = x < x0 ? x0 : x0 + n;  // at a multiple of the stripe width
      const std::size_t index = std::size_t(boundary / job.stripeWidth - 1) * std::size_t(h) + std::size_t(y);
      return job.halo + (index * 2 * std::size_t(r) + std::size_t(x - (boundary - r))) * 4;
    }
    return job.src + std::ptrdiff_t(y) * job.srcStride + 4 * std::ptrdiff_t(x);
  };

  const auto blurRow = [&](int y, uint16_t* out) {
    // Spread into 1/128 levels: the stripe's own pixels a vector at a time,
    // the r pixels each side one by one (repeating the picture's edge).
    const uint8_t* own = job.src + std::ptrdiff_t(y) * job.srcStride + 4 * std::ptrdiff_t(x0);
    for (int i = 0; i < n; i += kFixedLanes) {
      VW channels[3];
      if (i < whole) {
        Spread(Isa{}, own + 4 * i, channels);
      } else {
        uint8_t part[4 * kFixedLanes] = {};
        std::memcpy(part, own + 4 * i, std::size_t(n - i) * 4);
        Spread(Isa{}, part, channels);
      }
      for (int c = 0; c < 3; ++c) StoreW(line + c * planeLength + r + i, channels[c]);
    }
    for (int j = 1; j <= r; ++j) {
      const uint8_t* left = sourcePixel(std::max(x0 - j, 0), y);
      const uint8_t* right = sourcePixel(std::min(x0 + n - 1 + j, w - 1), y);
      for (int c = 0; c < 3; ++c) {
        line[c * planeLength + r - j] = uint16_t(left[c] << 7);
        line[c * planeLength + r + n - 1 + j] = uint16_t(right[c] << 7);
      }
    }
    for (int c = 0; c < 3; ++c) {
      const uint16_t* body = line + c * planeLength + r;
      const uint16_t* taps[2 * r + 1];
      for (int i = -r; i <= r; ++i) taps[i + r] = body + i;
      uint16_t* to = out + c * rounded;
      for (int i = 0; i < n; i += kFixedLanes) StoreW(to + i, (FixedSum<Isa, r>(weights, taps, i) + rowBias) >> 1);
    }
  };

  // Output rows are made two at a time from one load of the 2r+2 rows
  // their windows cover.
  int next = 0;  // the next source row to blur into the ring
  const uint16_t* rows[span];
  for (int y = 0; y < h; y += 2) {
    for (; next <= std::min(y + 1 + r, h - 1); ++next) {
      // Each row of the stripe is a page of its own to the prefetcher.
      const int left = std::max(x0 - r, 0), right = std::min(x0 + n + r, w);
      const uint8_t* ahead = job.src + std::ptrdiff_t(std::min(next + kFixedAhead, h - 1)) * job.srcStride + 4 * left;
      for (int b = 0; b < 4 * (right - left); b += 64) __builtin_prefetch(ahead + b);
      blurRow(next, ring + std::size_t(next % span) * 3 * rounded);
    }
    for (int i = 0; i < span; ++i)
      rows[i] = ring + std::size_t(std::min(std::max(y - r + i, 0), h - 1) % span) * 3 * rounded;
    uint8_t* out0 = job.DstRow(y) + 4 * std::ptrdiff_t(x0);
    uint8_t* out1 = y + 1 < h ? job.DstRow(y + 1) + 4 * std::ptrdiff_t(x0) : nullptr;
    for (int i = 0; i < n; i += kFixedLanes) {
      VW sum0[3], sum1[3];
      UNROLL
      for (int c = 0; c < 3; ++c) {
        // Each row is loaded where it is used (twice): 2r+2 rows held at
        // once are more than the registers, and the compiler's spills cost
        // more than the loads.
        const std::size_t at0 = c * rounded + std::size_t(i);
        const auto at = [&](int j) { return LoadW<VW>(rows[j] + at0); };
        VW s0 = MulHigh(Isa{}, at(r) << 1, weights[0]), s1 = MulHigh(Isa{}, at(r + 1) << 1, weights[0]);
        UNROLL_ALL
        for (int k = 1; k <= r; ++k) {
          s0 += MulHigh(Isa{}, at(r - k) + at(r + k), weights[k]);
          s1 += MulHigh(Isa{}, at(r + 1 - k) + at(r + 1 + k), weights[k]);
        }
        sum0[c] = (s0 + columnBias) >> 8;
        sum1[c] = (s1 + columnBias) >> 8;
      }
      const int count = std::min(kFixedLanes, n - i);
      Gather(Isa{}, out0 + 4 * i, sum0[0], sum0[1], sum0[2], count);
      if (out1) Gather(Isa{}, out1 + 4 * i, sum1[0], sum1[1], sum1[2], count);
    }
  }
#if defined(__x86_64__) || defined(__i386__)
  _mm_sfence();  // the streamed stores are seen by whoever reads them next
#endif
}

// The plain sum unrolled for each radius up to kFixedMaxRadius.
template <class Isa, int r = 1>
inline void FixedTask(const Job& job, int task, Workspace& ws) {
  if (job.kernel->radius == r) return FixedStripe<Isa, r>(job, task, ws);
  if constexpr (r < kFixedMaxRadius) FixedTask<Isa, r + 1>(job, task, ws);
}

// One entry per instruction set; flatten pulls the generic code into a body
// compiled for that set.
using TaskFn = void (*)(const Job&, int, Workspace&);

__attribute__((flatten)) void RowTaskSse2(const Job& j, int t, Workspace& w) { lanes4::RowTask(j, t, w); }
__attribute__((flatten)) void ColumnTaskSse2(const Job& j, int t, Workspace& w) { lanes4::ColumnTask(j, t, w); }
__attribute__((flatten)) void FixedTaskSse2(const Job& j, int t, Workspace& w) { FixedTask<OnSse2>(j, t, w); }

#if VELMORA_BLUR_WIDE
VELMORA_AVX2 void RowTaskAvx2(const Job& j, int t, Workspace& w) { lanes8::RowTask(j, t, w); }
VELMORA_AVX2 void ColumnTaskAvx2(const Job& j, int t, Workspace& w) { lanes8::ColumnTask(j, t, w); }
VELMORA_AVX2 void FixedTaskAvx2(const Job& j, int t, Workspace& w) { FixedTask<OnAvx2>(j, t, w); }
VELMORA_AVX512 void RowTaskAvx512(const Job& j, int t, Workspace& w) { lanes16::RowTask(j, t, w); }
VELMORA_AVX512 void ColumnTaskAvx512(const Job& j, int t, Workspace& w) { lanes16::ColumnTask(j, t, w); }
VELMORA_AVX512 void FixedTaskAvx512(const Job& j, int t, Workspace& w) { FixedTask<OnAvx512>(j, t, w); }
#endif


void CopyOpaque(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst,
                std::ptrdiff_t dstStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = src + std::ptrdiff_t(y) * srcStride;
    uint8_t* out = dst + std::ptrdiff_t(y) * dstStride;
    for (int x = 0; x < width; ++x) Store32(out + 4 * x, Load32(in + 4 * x) | 0xFF000000u);
  }
}

bool CpuHas(detail::BlurIsa isa) {
  switch (isa) {
    case detail::BlurIsa::kSse2:  // the plain build: SSE2 on x86, whatever the compiler has elsewhere
      return true;
#if VELMORA_BLUR_WIDE
    case detail::BlurIsa::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case detail::BlurIsa::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    default:
      return false;
#endif
  }
  return false;
}

// The widest set the processor has, or no wider than VELMORA_BLUR_ISA asks
// ("sse2", "avx2", "avx512"): one machine can then time, and run the
// program on, each path that other processors take.
detail::BlurIsa BestIsa() {
  static const detail::BlurIsa best = [] {
    detail::BlurIsa widest = detail::BlurIsa::kAvx512;
    if (const char* asked = std::getenv("VELMORA_BLUR_ISA")) {
      if (std::strcmp(asked, "sse2") == 0) widest = detail::BlurIsa::kSse2;
      if (std::strcmp(asked, "avx2") == 0) widest = detail::BlurIsa::kAvx2;
    }
    for (detail::BlurIsa isa : {detail::BlurIsa::kAvx512, detail::BlurIsa::kAvx2})
      if (int(isa) <= int(widest) && CpuHas(isa)) return isa;
    return detail::BlurIsa::kSse2;
  }();
  return best;
}

}  // namespace

namespace detail {

bool BlurIsaAvailable(BlurIsa isa) { return CpuHas(isa); }

void GaussianBlurRGB32(BlurIsa isa, const uint8_t* src, std::ptrdiff_t srcStride,
                       uint8_t* dst, std::ptrdiff_t dstStride,
                       int width, int height, int radius) {
  if (width <= 0 || height <= 0) return;
  radius = std::min(std::max(radius, 0), kMaxRadius);
  if (radius == 0) {
    CopyOpaque(src, srcStride, dst, dstStride, width, height);
    return;
  }

  auto kernel = std::make_unique<Kernel>();
  MakeKernel(radius, *kernel);
  Job job{kernel.get(), src, srcStride, dst, dstStride, width, height};

  TaskFn rowTask = RowTaskSse2, columnTask = ColumnTaskSse2, fixedTask = FixedTaskSse2;
  int lanes = lanes4::kLanes;  // rows per task of the sliding sums' row pass
#if VELMORA_BLUR_WIDE
  if (isa == BlurIsa::kAvx512) {
    rowTask = RowTaskAvx512;
    columnTask = ColumnTaskAvx512;
    fixedTask = FixedTaskAvx512;
    lanes = lanes16::kLanes;
  } else if (isa == BlurIsa::kAvx2) {
    rowTask = RowTaskAvx2;
    columnTask = ColumnTaskAvx2;
    fixedTask = FixedTaskAvx2;
    lanes = lanes8::kLanes;
  }
#else
  (void)isa;
#endif
  const int threads = ThreadsFor(std::int64_t(width) * height);
  // Every thread's buffers are taken here, before any thread starts, so
  // that memory running out throws std::bad_alloc on the caller's thread
  // rather than ending the program from a worker: the most any task needs
  // (the small radii's padded line and ring of a stripe, a row group's
  // transposed line, a column strip's ring; 64 bytes to a vector at most).
  const std::size_t stripeSamples = std::size_t(std::min(width, 2 * kStripePixels)) + 32;  // one channel's
  const std::size_t fixedBytes = 2 * (3 * stripeSamples * (2 * std::size_t(radius) + 3) + 6 * std::size_t(radius) + 128);
  const std::size_t slidingBytes = 64 * (2 * std::size_t(std::max(width, height)) + 2 * std::size_t(radius) + 32);
  std::vector<Workspace> workspaces(static_cast<std::size_t>(threads));
  Workspace splatTables;
  if (!kernel->fixed) {
    const std::size_t factors = 3 * std::size_t(kernel->period) * 2 * kWaves;
    if (isa == BlurIsa::kSse2) {
      lanes4::VF* tables = splatTables.Get<lanes4::VF>(factors);
      lanes4::SplatTables(*kernel, tables);
      kernel->splat = tables;
    }
#if VELMORA_BLUR_WIDE
    if (isa == BlurIsa::kAvx2) {
      lanes8::VF* tables = splatTables.Get<lanes8::VF>(factors);
      lanes8::SplatTables(*kernel, tables);
      kernel->splat = tables;
    }
#endif
  }
  for (Workspace& w : workspaces) w.Get<uint8_t>(kernel->fixed ? fixedBytes : slidingBytes);
  if (kernel->fixed) {
    // Stripes of about kStripePixels, all of one width but the last, in
    // whole vectors (so that aligned rows stay aligned).
    const int stripes = (width + kStripePixels - 1) / kStripePixels;
    job.stripeWidth = ((width + stripes - 1) / stripes + 7) / 8 * 8;
    const int count = (width + job.stripeWidth - 1) / job.stripeWidth;
    // In place, a stripe may write over the columns its neighbours still
    // read: those are kept aside first (r pixels each side of every
    // boundary between stripes, for every row).
    std::vector<uint8_t> halo;
    if (src == dst && count > 1) {
      const std::size_t run = 2 * std::size_t(radius) * 4;
      halo.resize(std::size_t(count - 1) * std::size_t(height) * run);
      uint8_t* out = halo.data();
      for (int b = 1; b < count; ++b)
        for (int y = 0; y < height; ++y)
          for (int x = b * job.stripeWidth - radius; x < b * job.stripeWidth + radius; ++x, out += 4)
            std::memcpy(out, src + std::ptrdiff_t(y) * srcStride + 4 * std::ptrdiff_t(std::min(x, width - 1)), 4);
      job.halo = halo.data();
    }
    RunParallel(count, threads, [&](int t, int w) { fixedTask(job, t, workspaces[w]); });
    return;
  }
  // In place, every source row is copied aside before its destination row is
  // written, so the passes may share the buffer.
  RunParallel((height + lanes - 1) / lanes, threads, [&](int t, int w) { rowTask(job, t, workspaces[w]); });
  RunParallel((width + kColumnPixels - 1) / kColumnPixels, threads,
              [&](int t, int w) { columnTask(job, t, workspaces[w]); });
}

}  // namespace detail

void GaussianBlurRGB32(const uint8_t* src, std::ptrdiff_t srcStride,
                       uint8_t* dst, std::ptrdiff_t dstStride,
                       int width, int height, int radius) {
  detail::GaussianBlurRGB32(BestIsa(), src, srcStride, dst, dstStride, width, height, radius);
}

}  // namespace imaging
