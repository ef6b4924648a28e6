#include "imaging/Blur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#else
#error "The blur kernel is written for x86 (SSE2 and up)."
#endif

// The vector types travel between inlined helpers only; the ABI notes about
// passing them by value do not concern us.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
// GCC 12's AVX-512 headers trip their own "may be used uninitialized" check
// (the self-initialised _mm512_undefined_* values) wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// How it works
// ------------
// Blurring is done along rows and then along columns, both times into the
// destination. Between the passes each pixel holds its three channels as
// 10-bit numbers in quarter levels (the fourth byte is free), so the rounding
// in between stays well under a level and no picture-sized buffer is needed:
// on a 24-megapixel picture, first-touch page faults on such a buffer cost as
// much as the blur. A row is copied into a padded line buffer before it is
// blurred (which also makes in-place work), and each strip of columns keeps
// the rows that are still in its window in a small ring, because the
// destination rows above have been overwritten by then.
//
// Up to radius 5 every output is the plain weighted sum of its 2r+1
// neighbours. Beyond that, so that the work per pixel does not grow with the
// radius, the truncated kernel is written over its window k = -r..r as
//     w(k) ~ a0 + a1 cos(t k) + a2 cos(2 t k) + a3 cos(3 t k),  t = pi / (r+1)
// (least squares, constrained to sum 1 so flat areas stay exactly flat; the
// fitted kernel is within a few hundredths of a level of the true one on a
// step or a lone pixel). Each term is a sliding sum over the window: the box
// sum for a0 and, for each cosine, the complex sum of f(j) e^{i m t j}.
// Moving the window by one pixel adds one sample and drops one. The phase of
// sample j only depends on j mod 2(r+1), and the sample leaving the window
// sits exactly 2(r+1) - 1 places behind the one entering, so adding and
// dropping use the same table entries and the sums do not drift along long
// lines.
//
// Rows are blurred a few at a time, one row per group of four lanes; columns
// in strips narrow enough for the running sums to stay in L1 and the ring in
// L2. Both passes are split over the cores.

namespace imaging {
namespace {

constexpr int kMaxRadius = 255;
constexpr int kDirectMaxRadius = 5;
constexpr int kWaves = 3;  // cosine terms next to the box term
constexpr int kMaxPeriod = 2 * (kMaxRadius + 1);
constexpr float kPackScale = 4.0f;   // quarter levels between the passes
constexpr float kPackMax = 1023.0f;  // 10 bits
constexpr int kStripPixels = 64;     // columns per strip of the column pass
constexpr int kRowsPerTask = 16;     // a multiple of every lane group
constexpr int kPrefetchRows = 8;

struct Kernel {
  int radius = 0;
  bool direct = false;
  // Direct sum: weight of offset k (and -k), already scaled for each pass.
  float rowTaps[kDirectMaxRadius + 1] = {};
  float colTaps[kDirectMaxRadius + 1] = {};
  // Sliding sums.
  int period = 0;  // 2 (radius + 1)
  float rowBox = 0, colBox = 0;
  float cosT[kMaxPeriod], sinT[kMaxPeriod];  // e^{i pi p / (r+1)}
  // Output weights a_m e^{i pi p / (r+1)}, one table per term and pass.
  float rowCos[kWaves][kMaxPeriod], rowSin[kWaves][kMaxPeriod];
  float colCos[kWaves][kMaxPeriod], colSin[kWaves][kMaxPeriod];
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

void MakeKernel(int radius, Kernel& k) {
  k.radius = radius;
  const std::vector<double> w = TruncatedGaussian(radius);
  if (radius <= kDirectMaxRadius) {
    k.direct = true;
    for (int i = 0; i <= radius; ++i) {
      k.rowTaps[i] = float(w[i] * kPackScale);
      k.colTaps[i] = float(w[i] / kPackScale);
    }
    return;
  }
  constexpr int kTerms = kWaves + 1;
  const double t = M_PI / (radius + 1);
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

  k.period = 2 * (radius + 1);
  for (int p = 0; p < k.period; ++p) {
    k.cosT[p] = float(std::cos(t * p));
    k.sinT[p] = float(std::sin(t * p));
  }
  k.rowBox = float(b[0] * kPackScale);
  k.colBox = float(b[0] / kPackScale);
  for (int m = 0; m < kWaves; ++m) {
    const double am = b[m + 1];
    for (int p = 0; p < k.period; ++p) {
      const double c = std::cos(t * p), s = std::sin(t * p);
      k.rowCos[m][p] = float(am * c * kPackScale);
      k.rowSin[m][p] = float(am * s * kPackScale);
      k.colCos[m][p] = float(am * c / kPackScale);
      k.colSin[m][p] = float(am * s / kPackScale);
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

  uint8_t* DstRow(int y) const { return dst + std::ptrdiff_t(y) * dstStride; }
};

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline int Advance(int phase, int step, int period) {
  phase += step;
  return phase >= period ? phase - period : phase;
}

// Lane groups. Each holds kPixels pixels of four channels as floats: in the
// row pass one pixel of each of kPixels rows, in the column pass kPixels
// neighbouring pixels of one row. "Packed" pixels are the in-between form:
// channel c in bits 10c..10c+9, in quarter levels.

struct Sse2 {
  static constexpr int kPixels = 1;
  using F = __m128;
  static F Splat(float v) { return _mm_set1_ps(v); }
  static F Zero() { return _mm_setzero_ps(); }
  // Pixel x of each row.
  static F Gather(const uint8_t* const* rows, int x) {
    const __m128i z = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(int(Load32(rows[0] + 4 * x)));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, z), z));
  }
  // Packs v (quarter levels) into pixel x of each row.
  static void StorePacked(uint8_t* const* rows, int x, F v) {
    v = _mm_min_ps(_mm_max_ps(v, Zero()), Splat(kPackMax));
    // Whole numbers times powers of two stay exact in float up to 2^30.
    const F whole = _mm_cvtepi32_ps(_mm_cvtps_epi32(v));
    __m128i i = _mm_cvttps_epi32(_mm_mul_ps(whole, _mm_setr_ps(1.0f, 1024.0f, 1048576.0f, 0.0f)));
    i = _mm_or_si128(i, _mm_shuffle_epi32(i, 0x4E));
    i = _mm_or_si128(i, _mm_shuffle_epi32(i, 0xB1));
    Store32(rows[0] + 4 * x, uint32_t(_mm_cvtsi128_si32(i)));
  }
  // kPixels neighbouring pixels, kept as they are.
  static __m128i LoadRaw(const uint8_t* p) { return _mm_cvtsi32_si128(int(Load32(p))); }
  static void StoreRaw(uint8_t* p, __m128i v) { Store32(p, uint32_t(_mm_cvtsi128_si32(v))); }
  static F Unpack(__m128i x) {
    const __m128i mask = _mm_set1_epi32(0x3FF);
    const __m128i c0 = _mm_and_si128(x, mask);
    const __m128i c1 = _mm_and_si128(_mm_srli_epi32(x, 10), mask);
    const __m128i c2 = _mm_and_si128(_mm_srli_epi32(x, 20), mask);
    const __m128i all =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(c0, c1), _mm_unpacklo_epi32(c2, _mm_setzero_si128()));
    return _mm_cvtepi32_ps(all);
  }
  // kPixels neighbouring output pixels, opaque.
  static void StorePixels(uint8_t* p, F v) {
    const __m128i i = _mm_cvtps_epi32(v);
    const __m128i h = _mm_packs_epi32(i, i);
    Store32(p, uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(h, h))) | 0xFF000000u);
  }
};

// The wide paths lean on GCC inlining the generic loops into bodies compiled
// for their instruction set; clang refuses such calls, so a clang build (the
// fuzzing one) keeps to SSE2.
#if defined(__clang__)
#define VELMORA_BLUR_WIDE 0
#else
#define VELMORA_BLUR_WIDE 1
#endif

#if VELMORA_BLUR_WIDE
#define VELMORA_AVX2 __attribute__((target("avx2,fma")))
#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma")))

struct Avx2 {
  static constexpr int kPixels = 2;
  using F = __m256;
  VELMORA_AVX2 static F Splat(float v) { return _mm256_set1_ps(v); }
  VELMORA_AVX2 static F Zero() { return _mm256_setzero_ps(); }
  VELMORA_AVX2 static F Gather(const uint8_t* const* rows, int x) {
    __m128i b = _mm_cvtsi32_si128(int(Load32(rows[0] + 4 * x)));
    b = _mm_insert_epi32(b, int(Load32(rows[1] + 4 * x)), 1);
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b));
  }
  VELMORA_AVX2 static void StorePacked(uint8_t* const* rows, int x, F v) {
    v = _mm256_min_ps(_mm256_max_ps(v, Zero()), Splat(kPackMax));
    __m256i i = _mm256_sllv_epi32(_mm256_cvtps_epi32(v), _mm256_setr_epi32(0, 10, 20, 32, 0, 10, 20, 32));
    i = _mm256_or_si256(i, _mm256_shuffle_epi32(i, 0x4E));
    i = _mm256_or_si256(i, _mm256_shuffle_epi32(i, 0xB1));
    Store32(rows[0] + 4 * x, uint32_t(_mm256_extract_epi32(i, 0)));
    Store32(rows[1] + 4 * x, uint32_t(_mm256_extract_epi32(i, 4)));
  }
  VELMORA_AVX2 static __m128i LoadRaw(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
  VELMORA_AVX2 static void StoreRaw(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
  VELMORA_AVX2 static F Unpack(__m128i x) {
    __m256i i = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(x), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    i = _mm256_srlv_epi32(i, _mm256_setr_epi32(0, 10, 20, 32, 0, 10, 20, 32));
    return _mm256_cvtepi32_ps(_mm256_and_si256(i, _mm256_set1_epi32(0x3FF)));
  }
  VELMORA_AVX2 static void StorePixels(uint8_t* p, F v) {
    const __m256i i = _mm256_cvtps_epi32(v);
    const __m128i h = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    const __m128i b = _mm_or_si128(_mm_packus_epi16(h, h), _mm_set1_epi32(int(0xFF000000u)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), b);
  }
};

struct Avx512 {
  static constexpr int kPixels = 4;
  using F = __m512;
  VELMORA_AVX512 static F Splat(float v) { return _mm512_set1_ps(v); }
  VELMORA_AVX512 static F Zero() { return _mm512_setzero_ps(); }
  VELMORA_AVX512 static F Gather(const uint8_t* const* rows, int x) {
    __m128i b = _mm_cvtsi32_si128(int(Load32(rows[0] + 4 * x)));
    b = _mm_insert_epi32(b, int(Load32(rows[1] + 4 * x)), 1);
    b = _mm_insert_epi32(b, int(Load32(rows[2] + 4 * x)), 2);
    b = _mm_insert_epi32(b, int(Load32(rows[3] + 4 * x)), 3);
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(b));
  }
  VELMORA_AVX512 static void StorePacked(uint8_t* const* rows, int x, F v) {
    v = _mm512_min_ps(_mm512_max_ps(v, Zero()), Splat(kPackMax));
    const __m512i shifts = _mm512_setr_epi32(0, 10, 20, 32, 0, 10, 20, 32, 0, 10, 20, 32, 0, 10, 20, 32);
    __m512i i = _mm512_sllv_epi32(_mm512_cvtps_epi32(v), shifts);
    i = _mm512_or_si512(i, _mm512_shuffle_epi32(i, _MM_PERM_BADC));
    i = _mm512_or_si512(i, _mm512_shuffle_epi32(i, _MM_PERM_CDAB));
    const __m128i packed = _mm512_castsi512_si128(_mm512_maskz_compress_epi32(0x1111, i));
    Store32(rows[0] + 4 * x, uint32_t(_mm_cvtsi128_si32(packed)));
    Store32(rows[1] + 4 * x, uint32_t(_mm_extract_epi32(packed, 1)));
    Store32(rows[2] + 4 * x, uint32_t(_mm_extract_epi32(packed, 2)));
    Store32(rows[3] + 4 * x, uint32_t(_mm_extract_epi32(packed, 3)));
  }
  VELMORA_AVX512 static __m128i LoadRaw(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  VELMORA_AVX512 static void StoreRaw(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  VELMORA_AVX512 static F Unpack(__m128i x) {
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m512i shifts = _mm512_setr_epi32(0, 10, 20, 32, 0, 10, 20, 32, 0, 10, 20, 32, 0, 10, 20, 32);
    __m512i i = _mm512_permutexvar_epi32(spread, _mm512_castsi128_si512(x));
    i = _mm512_srlv_epi32(i, shifts);
    return _mm512_cvtepi32_ps(_mm512_and_si512(i, _mm512_set1_epi32(0x3FF)));
  }
  VELMORA_AVX512 static void StorePixels(uint8_t* p, F v) {
    const __m512i i = _mm512_max_epi32(_mm512_cvtps_epi32(v), _mm512_setzero_si512());
    const __m128i b = _mm_or_si128(_mm512_cvtusepi32_epi8(i), _mm_set1_epi32(int(0xFF000000u)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b);
  }
};

#endif  // VELMORA_BLUR_WIDE

// Per-thread buffers: padded copies of the rows being blurred, or the ring
// of packed rows of one column strip.
using Workspace = std::vector<uint8_t>;

// ---- Row pass: source -> packed destination, L::kPixels rows at a time ------

template <class L>
inline void DirectRows(const Kernel& k, const uint8_t* const* in, uint8_t* const* out, int n) {
  using F = typename L::F;
  const int r = k.radius;
  for (int x = 0; x < n; ++x) {
    F v = L::Splat(k.rowTaps[0]) * L::Gather(in, x);
    for (int i = 1; i <= r; ++i) v += L::Splat(k.rowTaps[i]) * (L::Gather(in, x - i) + L::Gather(in, x + i));
    L::StorePacked(out, x, v);
  }
}

template <class L>
inline void SlideRows(const Kernel& k, const uint8_t* const* in, uint8_t* const* out, int n) {
  using F = typename L::F;
  const int r = k.radius, period = k.period;

  F box = L::Zero(), re[kWaves], im[kWaves];
  int phase[kWaves];  // phase of the next sample to enter, per term
  for (int m = 0; m < kWaves; ++m) {
    re[m] = im[m] = L::Zero();
    phase[m] = (period - ((m + 1) * r) % period) % period;
  }
  for (int j = -r; j <= r; ++j) {
    const F d = L::Gather(in, j);
    box += d;
    for (int m = 0; m < kWaves; ++m) {
      re[m] += L::Splat(k.cosT[phase[m]]) * d;
      im[m] += L::Splat(k.sinT[phase[m]]) * d;
      phase[m] = Advance(phase[m], m + 1, period);
    }
  }
  int outPhase[kWaves] = {};
  for (int x = 0;; ++x) {
    F v = L::Splat(k.rowBox) * box;
    for (int m = 0; m < kWaves; ++m) {
      v += L::Splat(k.rowCos[m][outPhase[m]]) * re[m];
      v += L::Splat(k.rowSin[m][outPhase[m]]) * im[m];
      outPhase[m] = Advance(outPhase[m], m + 1, period);
    }
    L::StorePacked(out, x, v);
    if (x == n - 1) break;
    const F d = L::Gather(in, x + r + 1), e = L::Gather(in, x - r);
    box += d - e;
    for (int m = 0; m < kWaves; ++m) {
      // The leaving sample is 2(r+1) - 1 behind the entering one, so its
      // phase is the entering one's plus one step.
      const int leaving = Advance(phase[m], m + 1, period);
      re[m] += L::Splat(k.cosT[phase[m]]) * d - L::Splat(k.cosT[leaving]) * e;
      im[m] += L::Splat(k.sinT[phase[m]]) * d - L::Splat(k.sinT[leaving]) * e;
      phase[m] = leaving;
    }
  }
}

std::size_t PaddedLineBytes(const Job& job) {
  return (std::size_t(job.width) + 2 * std::size_t(job.kernel->radius)) * 4;
}

template <class L>
inline void RowGroup(const Job& job, int y, uint8_t* lines) {
  const int r = job.kernel->radius, n = job.width;
  const uint8_t* in[L::kPixels];
  uint8_t* out[L::kPixels];
  for (int g = 0; g < L::kPixels; ++g) {
    // Padded with copies of the edge pixels, so that reads need no clamping.
    uint8_t* line = lines + g * PaddedLineBytes(job);
    const uint8_t* row = job.src + std::ptrdiff_t(y + g) * job.srcStride;
    const uint32_t first = Load32(row), last = Load32(row + 4 * (n - 1));
    for (int i = 0; i < r; ++i) Store32(line + 4 * i, first);
    std::memcpy(line + 4 * r, row, std::size_t(n) * 4);
    for (int i = 0; i < r; ++i) Store32(line + 4 * (r + n + i), last);
    in[g] = line + 4 * r;
    out[g] = job.DstRow(y + g);
  }
  if (job.kernel->direct)
    DirectRows<L>(*job.kernel, in, out, n);
  else
    SlideRows<L>(*job.kernel, in, out, n);
}

template <class L>
inline void RowTask(const Job& job, int task, Workspace& ws) {
  ws.resize(std::max(ws.size(), PaddedLineBytes(job) * L::kPixels));
  const int y0 = task * kRowsPerTask, y1 = std::min(y0 + kRowsPerTask, job.height);
  int y = y0;
  for (; y + L::kPixels <= y1; y += L::kPixels) RowGroup<L>(job, y, ws.data());
  for (; y < y1; ++y) RowGroup<Sse2>(job, y, ws.data());
}

// ---- Column pass: packed destination -> destination, one strip --------------
//
// Rows of the strip that are still in the window but already overwritten are
// taken from a ring of 2r+1 packed strip rows; virtual row j lives in slot
// (j + r) mod (2r+1), so the row entering the window takes the slot of the
// one leaving it.

class Ring {
 public:
  Ring(const Job& job, int c0, int c1, Workspace& ws)
      : job_(job), c0_(c0), bytes_(std::size_t(c1 - c0) * 4), slots_(2 * job.kernel->radius + 1) {
    ws.resize(std::max(ws.size(), bytes_ * slots_));
    data_ = ws.data();
  }
  const uint8_t* Source(int j) const {
    return job_.DstRow(std::min(std::max(j, 0), job_.height - 1)) + 4 * std::ptrdiff_t(c0_);
  }
  uint8_t* Slot(int j) const { return data_ + std::size_t((j + job_.kernel->radius) % slots_) * bytes_; }

 private:
  const Job& job_;
  int c0_;
  std::size_t bytes_;
  int slots_;
  uint8_t* data_;
};

template <class L>
inline void DirectColumns(const Job& job, int c0, int c1, Workspace& ws) {
  using F = typename L::F;
  const Kernel& k = *job.kernel;
  const int r = k.radius, vectors = (c1 - c0) / L::kPixels, step = 4 * L::kPixels;
  Ring ring(job, c0, c1, ws);
  for (int j = -r; j <= r; ++j) std::memcpy(ring.Slot(j), ring.Source(j), std::size_t(c1 - c0) * 4);
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* rows[2 * kDirectMaxRadius + 1];
    for (int i = -r; i <= r; ++i) rows[i + r] = ring.Slot(y + i);
    uint8_t* out = job.DstRow(y) + 4 * c0;
    for (int v = 0; v < vectors; ++v) {
      F o = L::Splat(k.colTaps[0]) * L::Unpack(L::LoadRaw(rows[r] + step * v));
      for (int i = 1; i <= r; ++i) {
        const F pair = L::Unpack(L::LoadRaw(rows[r - i] + step * v)) + L::Unpack(L::LoadRaw(rows[r + i] + step * v));
        o += L::Splat(k.colTaps[i]) * pair;
      }
      L::StorePixels(out + step * v, o);
    }
    // Row y+r+1 is still packed: only rows up to y have been written.
    if (y + 1 < job.height) std::memcpy(ring.Slot(y + r + 1), ring.Source(y + r + 1), std::size_t(c1 - c0) * 4);
  }
}

template <class L>
inline void SlideColumns(const Job& job, int c0, int c1, Workspace& ws) {
  using F = typename L::F;
  constexpr int kMaxVectors = kStripPixels / L::kPixels;
  const Kernel& k = *job.kernel;
  const int r = k.radius, period = k.period, last = job.height - 1;
  const int vectors = (c1 - c0) / L::kPixels, step = 4 * L::kPixels;
  Ring ring(job, c0, c1, ws);

  F box[kMaxVectors], re[kWaves][kMaxVectors], im[kWaves][kMaxVectors];
  for (int v = 0; v < vectors; ++v) {
    box[v] = L::Zero();
    for (int m = 0; m < kWaves; ++m) re[m][v] = im[m][v] = L::Zero();
  }
  int phase[kWaves];
  for (int m = 0; m < kWaves; ++m) phase[m] = (period - ((m + 1) * r) % period) % period;
  for (int j = -r; j <= r; ++j) {
    const uint8_t* in = ring.Source(j);
    uint8_t* slot = ring.Slot(j);
    F c[kWaves], s[kWaves];
    for (int m = 0; m < kWaves; ++m) {
      c[m] = L::Splat(k.cosT[phase[m]]);
      s[m] = L::Splat(k.sinT[phase[m]]);
      phase[m] = Advance(phase[m], m + 1, period);
    }
    for (int v = 0; v < vectors; ++v) {
      const __m128i raw = L::LoadRaw(in + step * v);
      L::StoreRaw(slot + step * v, raw);
      const F d = L::Unpack(raw);
      box[v] += d;
      for (int m = 0; m < kWaves; ++m) {
        re[m][v] += c[m] * d;
        im[m][v] += s[m] * d;
      }
    }
  }

  int outPhase[kWaves] = {};
  const F boxWeight = L::Splat(k.colBox);
  for (int y = 0;; ++y) {
    uint8_t* out = job.DstRow(y) + 4 * c0;
    F oc[kWaves], os[kWaves];
    for (int m = 0; m < kWaves; ++m) {
      oc[m] = L::Splat(k.colCos[m][outPhase[m]]);
      os[m] = L::Splat(k.colSin[m][outPhase[m]]);
      outPhase[m] = Advance(outPhase[m], m + 1, period);
    }
    if (y == last) {
      for (int v = 0; v < vectors; ++v) {
        F o = boxWeight * box[v];
        for (int m = 0; m < kWaves; ++m) o += oc[m] * re[m][v] + os[m] * im[m][v];
        L::StorePixels(out + step * v, o);
      }
      break;
    }
    // Row y+r+1 is still packed: only rows up to y are written by now.
    const uint8_t* entering = ring.Source(y + r + 1);
    // Each strip row sits on a page of its own, out of reach of the
    // hardware prefetcher; ask for it a few rows ahead.
    const uint8_t* ahead = ring.Source(y + r + 1 + kPrefetchRows);
    for (int b = 0; b < 4 * (c1 - c0); b += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + b), _MM_HINT_T0);
    uint8_t* slot = ring.Slot(y + r + 1);  // holds row y-r, which leaves
    F ce[kWaves], se[kWaves], cl[kWaves], sl[kWaves];
    for (int m = 0; m < kWaves; ++m) {
      const int next = Advance(phase[m], m + 1, period);
      ce[m] = L::Splat(k.cosT[phase[m]]);
      se[m] = L::Splat(k.sinT[phase[m]]);
      cl[m] = L::Splat(k.cosT[next]);
      sl[m] = L::Splat(k.sinT[next]);
      phase[m] = next;
    }
    for (int v = 0; v < vectors; ++v) {
      F o = boxWeight * box[v];
      for (int m = 0; m < kWaves; ++m) o += oc[m] * re[m][v] + os[m] * im[m][v];
      const __m128i rawIn = L::LoadRaw(entering + step * v);
      const F e = L::Unpack(L::LoadRaw(slot + step * v));
      L::StoreRaw(slot + step * v, rawIn);
      L::StorePixels(out + step * v, o);
      const F d = L::Unpack(rawIn);
      box[v] += d - e;
      for (int m = 0; m < kWaves; ++m) {
        re[m][v] += ce[m] * d - cl[m] * e;
        im[m][v] += se[m] * d - sl[m] * e;
      }
    }
  }
}

template <class L>
inline void ColumnRange(const Job& job, int c0, int c1, Workspace& ws) {
  if (job.kernel->direct)
    DirectColumns<L>(job, c0, c1, ws);
  else
    SlideColumns<L>(job, c0, c1, ws);
}

template <class L>
inline void ColumnTask(const Job& job, int task, Workspace& ws) {
  const int c0 = task * kStripPixels, c1 = std::min(c0 + kStripPixels, job.width);
  const int wide = c0 + (c1 - c0) / L::kPixels * L::kPixels;
  if (wide > c0) ColumnRange<L>(job, c0, wide, ws);
  if (c1 > wide) ColumnRange<Sse2>(job, wide, c1, ws);
}

// One entry per instruction set; flatten pulls the lane helpers (compiled
// for that set) into a body compiled for the same set.
using TaskFn = void (*)(const Job&, int, Workspace&);

__attribute__((flatten)) void RowTaskSse2(const Job& j, int t, Workspace& w) { RowTask<Sse2>(j, t, w); }
__attribute__((flatten)) void ColumnTaskSse2(const Job& j, int t, Workspace& w) { ColumnTask<Sse2>(j, t, w); }
#if VELMORA_BLUR_WIDE
VELMORA_AVX2 __attribute__((flatten)) void RowTaskAvx2(const Job& j, int t, Workspace& w) {
  RowTask<Avx2>(j, t, w);
}
VELMORA_AVX2 __attribute__((flatten)) void ColumnTaskAvx2(const Job& j, int t, Workspace& w) {
  ColumnTask<Avx2>(j, t, w);
}
VELMORA_AVX512 __attribute__((flatten)) void RowTaskAvx512(const Job& j, int t, Workspace& w) {
  RowTask<Avx512>(j, t, w);
}
VELMORA_AVX512 __attribute__((flatten)) void ColumnTaskAvx512(const Job& j, int t, Workspace& w) {
  ColumnTask<Avx512>(j, t, w);
}
#endif

// Runs fn(job, 0 .. tasks-1) on `threads` threads; tasks are handed out one
// by one so that a core busy with something else does not hold up the rest.
void RunTasks(TaskFn fn, const Job& job, int tasks, int threads) {
  threads = std::max(1, std::min(threads, tasks));
  std::atomic<int> next{0};
  auto work = [&] {
    Workspace ws;
    for (int t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) fn(job, t, ws);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (int i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
}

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
    case detail::BlurIsa::kSse2:
      return true;
    case detail::BlurIsa::kAvx2:
      if (!VELMORA_BLUR_WIDE) return false;
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case detail::BlurIsa::kAvx512:
      if (!VELMORA_BLUR_WIDE) return false;
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
  return false;
}

detail::BlurIsa BestIsa() {
  static const detail::BlurIsa best = CpuHas(detail::BlurIsa::kAvx512) ? detail::BlurIsa::kAvx512
                                      : CpuHas(detail::BlurIsa::kAvx2)  ? detail::BlurIsa::kAvx2
                                                                        : detail::BlurIsa::kSse2;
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
  const Job job{kernel.get(), src, srcStride, dst, dstStride, width, height};

  TaskFn rowTask = RowTaskSse2, columnTask = ColumnTaskSse2;
#if VELMORA_BLUR_WIDE
  if (isa == BlurIsa::kAvx512) {
    rowTask = RowTaskAvx512;
    columnTask = ColumnTaskAvx512;
  } else if (isa == BlurIsa::kAvx2) {
    rowTask = RowTaskAvx2;
    columnTask = ColumnTaskAvx2;
  }
#endif
  // Threads cost tens of microseconds to start; not worth it for thumbnails.
  const bool large = std::int64_t(width) * height >= (std::int64_t(1) << 16);
  const int threads = large ? int(std::min(std::max(std::thread::hardware_concurrency(), 1u), 16u)) : 1;
  // In place, every source row is copied aside before its destination row is
  // written, so the passes may share the buffer.
  RunTasks(rowTask, job, (height + kRowsPerTask - 1) / kRowsPerTask, threads);
  RunTasks(columnTask, job, (width + kStripPixels - 1) / kStripPixels, threads);
}

}  // namespace detail

void GaussianBlurRGB32(const uint8_t* src, std::ptrdiff_t srcStride,
                       uint8_t* dst, std::ptrdiff_t dstStride,
                       int width, int height, int radius) {
  detail::GaussianBlurRGB32(BestIsa(), src, srcStride, dst, dstStride, width, height, radius);
}

}  // namespace imaging
