// Finding faces, codes and text on a 24-megapixel photo and on a full-HD
// screenshot, each read against a plain copy of the same picture. The
// first run of each detector loads its trained data; the figures are of
// the warm runs after it, as a user's second search would be. The CPU
// column is the whole process's, all threads together: on a busy machine
// it tells the work done where the wall time tells the share of the cores
// the run got.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "detect/Detect.h"
#include "detect_scenes.h"
#include "view/DetectSearch.h"

namespace {

const QImage& Photo() {
  static const QImage image = LargePhoto();
  return image;
}
const QImage& Shot() {
  static const QImage image = Screenshot();
  return image;
}

detect::PictureView View(const QImage& image) {
  return {image.constBits(), image.width(), image.height(), image.bytesPerLine()};
}

void Copy(benchmark::State& state, const QImage& image) {
  std::vector<uint8_t> dst(size_t(image.sizeInBytes()));
  for (auto _ : state) {
    std::memcpy(dst.data(), image.constBits(), dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void Find(benchmark::State& state, const QImage& image, unsigned kinds) {
  const detect::PictureView view = View(image);
  CDetectSearch::Search(view, kinds, nullptr, {});  // warm: the trained data loaded
  size_t found = 0;
  for (auto _ : state) {
    found = CDetectSearch::Search(view, kinds, nullptr, {}).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["boxes"] = double(found);
}

void BM_DetectCopy24MP(benchmark::State& state) { Copy(state, Photo()); }
void BM_DetectFaces24MP(benchmark::State& state) { Find(state, Photo(), kFindFaces); }
void BM_DetectCodes24MP(benchmark::State& state) { Find(state, Photo(), kFindCodes); }
void BM_DetectText24MP(benchmark::State& state) { Find(state, Photo(), kFindText); }
void BM_DetectCopyScreenshot(benchmark::State& state) { Copy(state, Shot()); }
void BM_DetectFacesScreenshot(benchmark::State& state) { Find(state, Shot(), kFindFaces); }
void BM_DetectCodesScreenshot(benchmark::State& state) { Find(state, Shot(), kFindCodes); }
void BM_DetectTextScreenshot(benchmark::State& state) { Find(state, Shot(), kFindText); }
void BM_DetectAllScreenshot(benchmark::State& state) { Find(state, Shot(), kFindAll); }

}  // namespace

BENCHMARK(BM_DetectCopy24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectFaces24MP)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCodes24MP)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectText24MP)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCopyScreenshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectFacesScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCodesScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectTextScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectAllScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
