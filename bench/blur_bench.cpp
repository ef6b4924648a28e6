// The blur on a 24-megapixel picture, read against a plain copy of the same
// picture: every radius should stay within a few copies' time.
#include "imaging/Blur.h"
#include "imaging/PictureMemory.h"
#include "WarmCopy.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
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

// A plain copy of the picture into new picture memory, as the program makes
// a new picture-sized buffer before each blur, save or decode. The block is
// given back to the system every time, so each copy meets memory never
// touched before (and pays the release too).
void BM_CopyPicture(benchmark::State& state) {
  const std::vector<uint8_t>& src = SourcePicture();
  for (auto _ : state) {
    void* dst = imaging::AllocatePictureBlock(src.size());
    std::memcpy(dst, src.data(), src.size());  // not zeroed: one pass
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    imaging::FreePictureBlock(dst, src.size());
    imaging::ReleaseKeptPictureBlocks();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
// The same with memory from the general allocator, for comparison.
void BM_CopyPictureMalloc(benchmark::State& state) {
  const std::vector<uint8_t>& src = SourcePicture();
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> dst(new uint8_t[src.size()]);
    std::memcpy(dst.get(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_CopyPictureMalloc)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_CopyPictureWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Source and destination in picture memory, as in the program (the decoded
// picture and its blurred copy). "x_copy" is the time of one blur over that
// of a warm copy of the picture measured just before. With
// VELMORA_BENCH_BLUR_PICTURE set to a file name, the picture's bytes (four
// a pixel, rows of 6000 pixels) are written there, for other blurs to be
// timed on the same picture (bench/opencv_blur.py).
void BM_Blur(benchmark::State& state) {
  const int radius = int(state.range(0));
  const std::vector<uint8_t>& picture = SourcePicture();
  const QString keep = qEnvironmentVariable("VELMORA_BENCH_BLUR_PICTURE");
  if (!keep.isEmpty()) {
    QFile file(keep);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(picture.data()), qint64(picture.size())) != qint64(picture.size())) {
      state.SkipWithError("could not write VELMORA_BENCH_BLUR_PICTURE");
      return;
    }
  }
  auto* src = static_cast<uint8_t*>(imaging::AllocatePictureBlock(picture.size()));
  auto* dst = static_cast<uint8_t*>(imaging::AllocatePictureBlock(picture.size()));
  std::memcpy(src, picture.data(), picture.size());
  std::memset(dst, 0, picture.size());
  const double copyMs = WarmCopyMs(picture.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    imaging::GaussianBlurRGB32(src, kStride, dst, kStride, kWidth, kHeight, radius);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  const double blurMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_copy"] = blurMs / double(state.iterations()) / copyMs;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(picture.size()));
  imaging::FreePictureBlock(dst, picture.size());
  imaging::FreePictureBlock(src, picture.size());
}
BENCHMARK(BM_Blur)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Arg(8)->Arg(12)->Arg(20)->Arg(40)->Arg(80)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
