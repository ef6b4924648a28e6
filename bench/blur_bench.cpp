// The blur on a 24-megapixel picture, read against a plain copy of the same
// picture: every radius should stay within a few copies' time.
#include "imaging/Blur.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr std::ptrdiff_t kStride = std::ptrdiff_t(kWidth) * 4;

// Content barely matters to the blur's speed; noise keeps it honest anyway.
const std::vector<uint8_t>& SourcePicture() {
  static const std::vector<uint8_t> picture = [] {
    std::vector<uint8_t> p(std::size_t(kStride) * kHeight);
    std::mt19937 rng(42);
    for (std::size_t i = 0; i < p.size(); i += 4) {
      const uint32_t v = rng();
      std::memcpy(&p[i], &v, 4);
    }
    return p;
  }();
  return picture;
}

// The baseline: a plain copy of the picture into a new picture, as the
// program makes one before each blur (fresh memory, so its first touch is
// part of the cost).
void BM_CopyPicture(benchmark::State& state) {
  const std::vector<uint8_t>& src = SourcePicture();
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> dst(new uint8_t[src.size()]);  // not zeroed: one pass
    std::memcpy(dst.get(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_CopyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into memory that is already in use: the floor of any pass
// over the picture.
void BM_CopyPictureWarm(benchmark::State& state) {
  const std::vector<uint8_t>& src = SourcePicture();
  std::vector<uint8_t> dst(src.size(), 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_CopyPictureWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blur(benchmark::State& state) {
  const int radius = int(state.range(0));
  const std::vector<uint8_t>& src = SourcePicture();
  std::vector<uint8_t> dst(src.size(), 0);
  for (auto _ : state) {
    imaging::GaussianBlurRGB32(src.data(), kStride, dst.data(), kStride, kWidth, kHeight, radius);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_Blur)->Arg(1)->Arg(5)->Arg(20)->Arg(80)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
