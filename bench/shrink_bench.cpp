// The halvings of a 6000 × 4000 picture a fitted view draws from: two
// passes of the halving against the fused quarter pass, into memory already
// in use. Read against BM_CopyPictureWarm (blur_bench.cpp).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/Shrink.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

const std::vector<uint8_t>& Picture() {
  // Built on the first call, which both benchmarks make before their timed loops; the fixed seed
  // gives them the same 96,000,000 bytes in every run.
  static const std::vector<uint8_t> picture = [] {
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    std::mt19937 rng(3);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
  }();
  return picture;
}

void BM_HalveTwice(benchmark::State& state) {
  const std::vector<uint8_t>& src = Picture();
  const int w1 = imaging::HalvedSize(kWidth), h1 = imaging::HalvedSize(kHeight);
  // Writing the zeros touches the pages here, so the loop does not pay for first use. The + 1
  // leaves room for a half rounded up: a w1 of 3000 gets 1501 columns.
  std::vector<uint8_t> half(size_t(w1) * h1 * 4, 0), quarter(size_t(w1 / 2 + 1) * (h1 / 2 + 1) * 4, 0);
  for (auto _ : state) {
    imaging::HalveRGB32(src.data(), 4 * kWidth, half.data(), 4 * w1, kWidth, kHeight);
    // Reads what the first pass just wrote, so its source stride and size must be that pass's
    // output: 4 * w1, w1 and h1.
    imaging::HalveRGB32(half.data(), 4 * w1, quarter.data(), 4 * imaging::HalvedSize(w1), w1, h1);
    benchmark::DoNotOptimize(quarter.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HalveTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Quarter(benchmark::State& state) {
  const std::vector<uint8_t>& src = Picture();
  // Halved twice, not divided by 4, so that any rounding matches the two passes above.
  const int w2 = imaging::HalvedSize(imaging::HalvedSize(kWidth)), h2 = imaging::HalvedSize(imaging::HalvedSize(kHeight));
  std::vector<uint8_t> quarter(size_t(w2) * h2 * 4, 0);
  for (auto _ : state) {
    imaging::QuarterRGB32(src.data(), 4 * kWidth, quarter.data(), 4 * w2, kWidth, kHeight);
    benchmark::DoNotOptimize(quarter.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Quarter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
