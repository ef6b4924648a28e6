// How soon a detector ends once asked to stop, asked at a share of the time
// its whole run takes (so each of its phases is met): stop_ms is the time
// from the request to its return, run_ms that whole run's time; a stop
// asked after the run had ended is reported as -1. The window never waits
// for this (a stopped search's thread ends on its own); the next search
// waits for it. The text reader's page layout of a tile, which no stop
// request reaches, is let go and ends on its own after the return, at
// most one tile per reading thread: for a busy machine, run this with a
// busy loop pinned to each of its cores.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "detect/Detect.h"
#include "detect_scenes.h"
#include "view/DetectSearch.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A sheet tiled with QR finder patterns: one read of the code reader takes
// minutes on it.
QImage FinderSheet() {
  constexpr int kSide = 2000, kModule = 4;
  QImage sheet(kSide, kSide, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  for (int y = 0; y + 7 * kModule <= kSide; y += 8 * kModule) {
    for (int x = 0; x + 7 * kModule <= kSide; x += 8 * kModule) {
      p.fillRect(x, y, 7 * kModule, 7 * kModule, Qt::black);
      p.fillRect(x + kModule, y + kModule, 5 * kModule, 5 * kModule, Qt::white);
      p.fillRect(x + 2 * kModule, y + 2 * kModule, 3 * kModule, 3 * kModule, Qt::black);
    }
  }
  return sheet;
}

const QImage& Picture(int which) {
  static const QImage photo = LargePhoto(), sheet = FinderSheet();
  return which == 0 ? photo : sheet;
}

detect::PictureView View(const QImage& image) {
  return {image.constBits(), image.width(), image.height(), image.bytesPerLine()};
}

// Asks `kinds`' search on `image` to stop `delay` after its start; the time
// from the request to its return, or -1 when it had ended already.
double StopAfter(const QImage& image, unsigned kinds, Clock::duration delay) {
  std::atomic<bool> stop{false}, ended{false};
  Clock::time_point end;
  const detect::PictureView view = View(image);
  std::thread search([&] {
    CDetectSearch::Search(view, kinds, &stop, {});
    end = Clock::now();
    ended.store(true);
  });
  const Clock::time_point until = Clock::now() + delay;
  while (!ended.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool late = ended.load();
  const Clock::time_point asked = Clock::now();
  stop.store(true);
  search.join();
  return late ? -1.0 : Ms(end - asked);
}

// The whole run's time, once per picture and detector (the trained data
// loaded by a first run before it). The finder sheet's code reading is not
// run whole: it would take minutes; its stops are asked by the clock.
double RunMs(int which, unsigned kinds) {
  static std::map<std::pair<int, unsigned>, double> known;
  const auto key = std::make_pair(which, kinds);
  if (!known.count(key)) {
    const detect::PictureView view = View(Picture(which));
    CDetectSearch::Search(view, kinds, nullptr, {});
    const Clock::time_point start = Clock::now();
    CDetectSearch::Search(view, kinds, nullptr, {});
    known[key] = Ms(Clock::now() - start);
  }
  return known[key];
}

// Arguments: the picture (0 the 24 MP photo, 1 the finder sheet), the
// detector (DetectKinds), the share of the run (percent) or, on the
// sheet, the delay in milliseconds.
void BM_StopLatency(benchmark::State& state) {
  const int which = int(state.range(0));
  const unsigned kinds = unsigned(state.range(1));
  const double run = which == 0 ? RunMs(which, kinds) : -1.0;
  const double delay = which == 0 ? run * double(state.range(2)) / 100.0 : double(state.range(2));
  double stop = 0;
  for (auto _ : state) {
    stop = StopAfter(Picture(which), kinds, std::chrono::microseconds(int64_t(delay * 1000)));
  }
  state.counters["run_ms"] = run;
  state.counters["asked_ms"] = delay;
  state.counters["stop_ms"] = stop;
}

void Shares(benchmark::internal::Benchmark* b) {
  for (int kinds : {int(kFindFaces), int(kFindCodes)}) {
    for (int share : {2, 10, 30, 60, 90}) b->Args({0, kinds, share});
  }
  // The text reader's page layout, which looks at no stop request, runs at
  // the start of each tile: stops asked every few percent meet it there.
  for (int share = 1; share < 100; share += 4) b->Args({0, int(kFindText), share});
  // On the sheet: while it is made gray, while its regions are looked
  // for, and inside the reads.
  for (int ms : {5, 40, 300, 2000}) b->Args({1, int(kFindCodes), ms});
}

BENCHMARK(BM_StopLatency)->Apply(Shares)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
