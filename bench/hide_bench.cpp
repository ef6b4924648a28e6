// The hiding styles on a 24-megapixel picture, read against the warm copy
// (BM_CopyPictureWarm in blur_bench.cpp) in the same run: the work a style
// or level change adds before the window can show it. Each step makes the
// style's whole-picture copy (none for the fill) and draws the hidden area
// through the frames' clip onto a picture-sized image already in use.
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>

#include "document/KelvoDoc.h"
#include "imaging/Hide.h"
#include "imaging/PictureMemory.h"
#include "WarmCopy.h"

namespace {

// Runs the timed loop of `state` around `step` (after `prepare`, untimed,
// when given) and reports "x_copy": the time of one step over that of a warm
// copy of the picture measured just before, which reads truer than
// milliseconds on a busy machine.
template <typename Step, typename Prepare = std::nullptr_t>
void TimeAgainstCopy(benchmark::State& state, std::size_t pictureBytes, Step step, Prepare prepare = nullptr) {
  const double copyMs = WarmCopyMs(pictureBytes);
  double stepMs = 0;
  for (auto _ : state) {
    if constexpr (!std::is_same_v<Prepare, std::nullptr_t>) {
      state.PauseTiming();
      prepare();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    step();
    stepMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_copy"] = stepMs / double(state.iterations()) / copyMs;
}

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const QImage& Picture() {
  static const QImage picture = [] {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 rng(42);
    for (int y = 0; y < kHeight; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
      for (int x = 0; x < kWidth; ++x) line[x] = rng();
    }
    return img;
  }();
  return picture;
}

// The kernel alone, source and destination warm, as a level change meets them.
void BM_MosaicKernel(benchmark::State& state) {
  const QImage& src = Picture();
  QImage dst(src.size(), QImage::Format_RGB32);
  dst.fill(0);
  TimeAgainstCopy(state, src.sizeInBytes(), [&] {
    imaging::MosaicRGB32(src.constBits(), src.bytesPerLine(), dst.bits(), dst.bytesPerLine(), kWidth, kHeight,
                         int(state.range(0)));
    benchmark::DoNotOptimize(dst.constBits());
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_MosaicKernel)->Arg(2)->Arg(8)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fill from the surroundings alone, over a mask hiding everything but an
// ellipse (range 1: 0) or only the ellipse (1), source and destination warm.
void BM_SurroundingsKernel(benchmark::State& state) {
  const QImage& src = Picture();
  QImage dst = src.copy();
  QImage mask(src.size(), QImage::Format_Grayscale8);
  mask.fill(state.range(1) ? 0 : 255);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(state.range(1) ? Qt::white : Qt::black);
    p.drawEllipse(QRect(1000, 800, 3000, 2000));
  }
  TimeAgainstCopy(state, src.sizeInBytes(), [&] {
    imaging::FillFromSurroundingsRGB32(src.constBits(), src.bytesPerLine(), mask.constBits(), mask.bytesPerLine(),
                                       dst.bits(), dst.bytesPerLine(), kWidth, kHeight, int(state.range(0)),
                                       0xFF000000u);
    benchmark::DoNotOptimize(dst.constBits());
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_SurroundingsKernel)
    ->ArgsProduct({{0, 8, 20, 80}, {1, 0}})
    ->ArgNames({"level", "inside"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A document holding the picture with frames hiding (range 1: inside 1 or
// outside 0) a rectangle and an ellipse.
std::unique_ptr<CKelvoDoc> Document(int style, int level, int inside) {
  auto doc = std::make_unique<CKelvoDoc>();
  auto holder = std::make_shared<CBitmapHolder>();
  holder->LoadFromBitmap(Picture());
  doc->history.current = std::make_shared<CUndoItem>();
  CUndoItem& s = *doc->history.current;
  s.image = holder;
  s.blurLevel = level;
  s.blurInside = inside;
  s.hideStyle = style;
  s.frames = {BlurFrame{Rectangle, -2500, -1500, 1800, 1200}, BlurFrame{Ellipse, 200, -300, 2200, 1700}};
  return doc;
}

// The style's copy made anew (the cache is let go untimed before each
// step; its memory is kept for the next, as in the program) and drawn
// through the frames onto a warm picture-sized image.
void BM_HideStyle(benchmark::State& state, int style) {
  const int level = int(state.range(0)), inside = int(state.range(1));
  auto doc = Document(style, level, inside);
  QImage target = Picture().copy();
  const auto prepare = [&] {
    doc->hiddenCache = QImage();
    doc->blurredCache = QImage();
    // Every step a new frame list, so that the fill from the surroundings
    // finds no copy of the last step to start from.
    doc->history.current->frames.back().x ^= 1;
  };
  TimeAgainstCopy(state, target.sizeInBytes(), [&] {
    const QImage hidden = doc->GetHiddenBitmap();
    QPainter painter(&target);
    painter.translate(kWidth / 2, kHeight / 2);
    for (int part = 0, parts = doc->FrameClipParts(); part < parts; ++part) {
      doc->SetFrameClip(painter, part);
      doc->DrawHidden(painter, &hidden, QPoint(-kWidth / 2, -kHeight / 2), QRect(0, 0, kWidth, kHeight));
    }
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
    benchmark::ClobberMemory();
  }, prepare);
}

void Levels(benchmark::internal::Benchmark* b) {
  for (int inside : {1, 0})
    for (int level : {0, 8, 20, 80}) b->Args({level, inside});
  b->ArgNames({"level", "inside"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_HideStyle, blur, int(kHideBlur))->Apply(Levels);
BENCHMARK_CAPTURE(BM_HideStyle, mosaic, int(kHideMosaic))->Apply(Levels);
BENCHMARK_CAPTURE(BM_HideStyle, fill, int(kHideFill))->Apply(Levels);
BENCHMARK_CAPTURE(BM_HideStyle, surroundings, int(kHideSurroundings))->Apply(Levels);

}  // namespace
