// Finding faces, codes and text on a 24-megapixel photo and on a full-HD
// screenshot, each read against a plain copy of the same picture. The
// first run of each detector loads its trained data; the figures are of
// the warm runs after it, as a user's second search would be. The CPU
// column is the whole process's, all threads together: on a busy machine
// it tells the work done where the wall time tells the share of the cores
// the run got.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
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

// Screens of the labelled set (browser pages) put together to a full
// screen: 1920 x 1080 from pages at device scale 1, 3840 x 2160 from the
// same at device scale 2.
QImage Screens(int scale) {
  QImage screen(1920 * scale, 1080 * scale, QImage::Format_RGB32);
  screen.fill(Qt::white);
  QPainter p(&screen);
  const char* pages[] = {"chat", "form", "invoice", "dashboard"};
  const QPoint at[] = {{0, 0}, {1280, 0}, {0, 720}, {1280, 720}};
  for (int i = 0; i < 4; ++i) {
    const QImage page(DetectDataDir() + QStringLiteral("/screens/page-%1-s%2.png").arg(QLatin1String(pages[i])).arg(scale));
    p.drawImage(at[i] * scale, page);
  }
  return screen;
}
const QImage& Screen1080() {
  static const QImage image = Screens(1);
  return image;
}
const QImage& Screen2160() {
  static const QImage image = Screens(2);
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
void BM_DetectAll24MP(benchmark::State& state) { Find(state, Photo(), kFindAll); }
void BM_DetectCopyScreenshot(benchmark::State& state) { Copy(state, Shot()); }
void BM_DetectFacesScreenshot(benchmark::State& state) { Find(state, Shot(), kFindFaces); }
void BM_DetectCodesScreenshot(benchmark::State& state) { Find(state, Shot(), kFindCodes); }
void BM_DetectTextScreenshot(benchmark::State& state) { Find(state, Shot(), kFindText); }
void BM_DetectAllScreenshot(benchmark::State& state) { Find(state, Shot(), kFindAll); }
void BM_DetectCopyScreens1080(benchmark::State& state) { Copy(state, Screen1080()); }
void BM_DetectTextScreens1080(benchmark::State& state) { Find(state, Screen1080(), kFindText); }
void BM_DetectAllScreens1080(benchmark::State& state) { Find(state, Screen1080(), kFindAll); }
void BM_DetectCopyScreens2160(benchmark::State& state) { Copy(state, Screen2160()); }
void BM_DetectTextScreens2160(benchmark::State& state) { Find(state, Screen2160(), kFindText); }
void BM_DetectAllScreens2160(benchmark::State& state) { Find(state, Screen2160(), kFindAll); }

}  // namespace

BENCHMARK(BM_DetectCopy24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectFaces24MP)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCodes24MP)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectText24MP)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectAll24MP)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCopyScreenshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectFacesScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCodesScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectTextScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectAllScreenshot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCopyScreens1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectTextScreens1080)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectAllScreens1080)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectCopyScreens2160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectTextScreens2160)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_DetectAllScreens2160)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
