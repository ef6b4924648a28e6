// One paint of the view: a 1600 × 1000 client area over a 6000 × 4000
// picture with 20 frames, outlines shown, the blurred copy (and the view's
// shrunk copies) already made. Each paint must stay within 8 ms at the
// fitted zoom, at 100 % and at 800 %. Read against a plain copy of a
// client-sized buffer, the least any paint has to do. The background
// colour alternates between two values, so that every paint composes the
// whole scene (a paint that finds nothing changed composes nothing).
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "document/KelvoDoc.h"
#include "view/KelvoView.h"
#include "WarmCopy.h"

namespace {

constexpr QSize kClient(1600, 1000);
constexpr QSize kPicture(6000, 4000);

// Smooth shapes with noise on top, so neither the blur nor the scaling
// meets a flat image.
QImage Photo() {
  QImage image(kPicture, QImage::Format_RGB32);
  std::mt19937 rng(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(rng() & 31);
      line[x] = qRgb((x / 23 + n) & 0xFF, (y / 17 + n) & 0xFF, ((x + y) / 31 + n) & 0xFF);
    }
  }
  return image;
}

struct PaintScene {
  PaintScene() {
    doc.AddView(&view);
    view.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 6 && view.ClientSize() != kClient; ++i) {
      view.resize(view.size() + (kClient - view.ClientSize()));
      QCoreApplication::processEvents();
    }
    auto holder = std::make_shared<CBitmapHolder>();
    holder->LoadFromBitmap(Photo());
    doc.ReplaceImage(holder);
    CUndoItem& state = *doc.history.current;
    state.blurLevel = 20;
    for (int i = 0; i < 20; ++i) {
      const int x = -2800 + (i % 5) * 1100, y = -1800 + (i / 5) * 900;
      state.frames.push_back(BlurFrame{i % 2 == 0 ? Rectangle : Ellipse, x, y, 700 + 20 * i, 500 + 10 * i});
    }
    view.GrowCanvasExtent();
    view.hovering = 1;  // outlines too: the dearest case
    view.RecalcCanvas(true);
    view.Repaint();  // makes the blurred copy once
    while (!doc.BlurredBitmapReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  CKelvoDoc doc;
  CKelvoView view;
};

// Made once and never destroyed: it must not outlive the QApplication of
// main() in a static destructor.
PaintScene& Scene() {
  static PaintScene* scene = new PaintScene;
  return *scene;
}

// zoom 0 stands for the fitted zoom.
void BM_Paint(benchmark::State& state, float zoom) {
  PaintScene& scene = Scene();
  if (scene.view.ClientSize() != kClient) {
    state.SkipWithError("client area not 1600 x 1000");
    return;
  }
  if (zoom == 0.0f) scene.view.SetZoom(scene.view.FitZoom(), -2, -2, true);
  else scene.view.SetZoom(zoom, -1, -1, true);
  scene.view.Repaint();  // the shrunk copies for this zoom, once
  const int before = scene.view.paintCount;
  const uint32_t background = scene.view.backgroundRgb;
  int step = 0;
  for (auto _ : state) {
    scene.view.backgroundRgb = background ^ ((++step & 1) ? 0x010101u : 0u);
    scene.view.Repaint();
  }
  scene.view.backgroundRgb = background;
  if (scene.view.paintCount - before != int(state.iterations())) state.SkipWithError("paints were skipped");
  state.counters["zoom"] = double(scene.view.zoom);
}

void BM_CopyClientBuffer(benchmark::State& state) {
  const QImage src(kClient, QImage::Format_RGB32);
  QImage dst(kClient, QImage::Format_RGB32);
  for (auto _ : state) {
    std::memcpy(dst.bits(), src.constBits(), size_t(src.sizeInBytes()));
    benchmark::DoNotOptimize(dst.bits());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyClientBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_CAPTURE(BM_Paint, fit, 0.0f)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Paint, 100, 100.0f)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Paint, 800, 800.0f)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

namespace {

// Many overlapping ellipses at the fitted zoom, the outlines shown, while
// the last one is dragged (it changes on every step, the others stay) and
// while nothing changes.
void BM_PaintFrames(benchmark::State& state, bool dragging) {
  PaintScene& scene = Scene();
  const int count = int(state.range(0));
  CUndoItem& item = *scene.doc.history.current;
  const std::vector<BlurFrame> kept = item.frames;
  item.frames.clear();
  std::mt19937 rng(5);
  for (int i = 0; i < count; ++i) {
    item.frames.push_back(BlurFrame{Ellipse, int(rng() % 5200) - 2900, int(rng() % 3400) - 1900,
                                    300 + int(rng() % 500), 200 + int(rng() % 400)});
  }
  scene.view.SetZoom(scene.view.FitZoom(), -2, -2, true);
  scene.view.Repaint();
  int step = 0;
  for (auto _ : state) {
    if (dragging) item.frames.back().width += (++step & 1) ? 7 : -7;
    scene.view.Repaint();
  }
  item.frames = kept;
  scene.view.Repaint();
}

}  // namespace

BENCHMARK_CAPTURE(BM_PaintFrames, drag, true)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PaintFrames, still, false)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A new blur level on the picture shown at fit, until the view has painted
// it. Levels 20 and 35 alternate, so every step is a change. With `whole`,
// until the whole picture's blurred copy is made and painted (the blur, the
// halvings of the blurred copy and one paint); without, until the first
// paint of the new level (the view blurs what it shows at the resolution it
// draws it from, while the whole copy is made on a thread of its own, which
// each step waits for untimed). "x_copy" is the time of a step over that of
// a warm copy of the picture measured just before.
void BM_ChangeLevel(benchmark::State& state, bool whole) {
  PaintScene& scene = Scene();
  CUndoItem& item = *scene.doc.history.current;
  scene.view.SetZoom(scene.view.FitZoom(), -2, -2, true);
  item.blurLevel = 20;
  scene.view.Repaint();
  const auto waitForCopy = [&] {
    while (!scene.doc.BlurredBitmapReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  waitForCopy();
  const double copyMs = WarmCopyMs(std::size_t(kPicture.width()) * std::size_t(kPicture.height()) * 4);
  const int blursBefore = scene.doc.blurCount, paintsBefore = scene.view.paintCount;
  double stepMs = 0;
  int step = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    item.blurLevel = (++step & 1) ? 35 : 20;
    scene.view.Repaint();
    if (whole) {
      waitForCopy();
      scene.view.Repaint();
      stepMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    } else {
      stepMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
      waitForCopy();
      scene.view.Repaint();
      state.ResumeTiming();
    }
  }
  if (scene.doc.blurCount - blursBefore != int(state.iterations())) state.SkipWithError("a level was not blurred");
  if (scene.view.paintCount - paintsBefore < int(state.iterations())) state.SkipWithError("a level was not painted");
  state.counters["x_copy"] = stepMs / double(state.iterations()) / copyMs;
  item.blurLevel = 20;
  scene.view.Repaint();
  waitForCopy();
}

}  // namespace

BENCHMARK_CAPTURE(BM_ChangeLevel, first_paint, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ChangeLevel, whole, true)->Unit(benchmark::kMillisecond)->UseRealTime();


namespace {

// The mosaic (style 1) and the fill from the surroundings (style 3) on the
// 24-megapixel picture at the fitted zoom, 20 frames hidden inside: one
// step of a change, as the user-interface thread spends it (the change and
// the paint that follows; the window takes the next input after it), and,
// with `whole`, until the exact copy of the whole picture is made and
// painted. Changes: 0 a drag step of the last frame, 1 a new level (20 and
// 35 alternate), 2 a new style (from the solid fill at a new level, untimed,
// so that no copy made before fits, to the style).
// "x_copy" is a step's time over that of a warm copy of the picture.
void BM_HideStep(benchmark::State& state, bool whole) {
  PaintScene& scene = Scene();
  CUndoItem& item = *scene.doc.history.current;
  const int style = int(state.range(0)), change = int(state.range(1));
  scene.view.SetZoom(scene.view.FitZoom(), -2, -2, true);
  item.blurLevel = 20;
  item.hideStyle = style;
  const auto waitForCopy = [&] {
    while (!scene.doc.HiddenBitmapReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    scene.view.Repaint();
  };
  scene.view.Repaint();
  waitForCopy();
  const double copyMs = WarmCopyMs(std::size_t(kPicture.width()) * std::size_t(kPicture.height()) * 4);
  const int paintsBefore = scene.view.paintCount;
  double stepMs = 0;
  int step = 0;
  for (auto _ : state) {
    ++step;
    if (change == 2) {
      state.PauseTiming();
      item.hideStyle = kHideFill;
      item.blurLevel = (step & 1) ? 35 : 20;
      scene.view.Repaint();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    if (change == 0) item.frames.back().width += (step & 1) ? 7 : -7;
    if (change == 1) item.blurLevel = (step & 1) ? 35 : 20;
    if (change == 2) item.hideStyle = style;
    scene.view.Repaint();
    if (whole) waitForCopy();
    stepMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!whole) {
      state.PauseTiming();
      waitForCopy();
      state.ResumeTiming();
    }
  }
  if (scene.view.paintCount - paintsBefore < int(state.iterations())) state.SkipWithError("a step was not painted");
  state.counters["x_copy"] = stepMs / double(state.iterations()) / copyMs;
  if (change == 0 && (step & 1)) item.frames.back().width -= 7;
  item.blurLevel = 20;
  item.hideStyle = kHideBlur;
  scene.view.Repaint();
  while (!scene.doc.BlurredBitmapReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

BENCHMARK_CAPTURE(BM_HideStep, ui, false)
    ->ArgsProduct({{kHideMosaic, kHideSurroundings}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HideStep, whole, true)
    ->ArgsProduct({{kHideMosaic, kHideSurroundings}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
