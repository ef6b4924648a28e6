// Opening, composing and saving a 24-megapixel picture. Opening is read
// against a plain decode of the same file; composing against a plain copy
// (BM_CopyPicture in blur_bench.cpp).
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "document/KelvoDoc.h"
#include "imaging/Decode.h"
#include "imaging/PictureMemory.h"
#include "view/KelvoView.h"
#include "imaging/PngEncoder.h"
#include "detect_scenes.h"

#include <QPainter>
#include <limits>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: smooth gradients with some texture.
const QImage& Photo() {
  static const QImage photo = [] {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        const int t = ((x * 7) ^ (y * 13)) & 15;
        line[x] = qRgb((x * 255 / kWidth + t) & 255, (y * 255 / kHeight + t) & 255, ((x + y) / 40 + t) & 255);
      }
    }
    return img;
  }();
  return photo;
}

const QString& TempFile(const char* format) {
  static QTemporaryDir dir;
  static QHash<QByteArray, QString> files;
  QString& path = files[format];
  if (path.isEmpty()) {
    path = dir.filePath(QStringLiteral("photo.") + QLatin1String(format));
    QImageWriter(path, format).write(Photo());
  }
  return path;
}

// Every open below decodes into new memory, as the first open of a session
// does: a picture freed in one step is given back to the system, untimed,
// before the next (the program's picture blocks would otherwise be warm
// from the step before, which no plain decode gets).
void BM_DecodePlain(benchmark::State& state, const char* format) {
  const QString path = TempFile(format);
  for (auto _ : state) {
    QImage img = QImageReader(path).read();
    benchmark::DoNotOptimize(img.constBits());
    state.PauseTiming();
    img = QImage();
    state.ResumeTiming();
  }
}

// What opening a file does before the picture becomes the document's.
void BM_OpenDecode(benchmark::State& state, const char* format) {
  const QString path = TempFile(format);
  for (auto _ : state) {
    auto holder = std::make_unique<CBitmapHolder>();
    holder->LoadFromBitmap(imaging::ApplyOrientationTag(imaging::DecodeFile(path)));
    benchmark::DoNotOptimize(holder->bitmap.constBits());
    state.PauseTiming();
    holder.reset();
    imaging::ReleaseKeptPictureBlocks();
    state.ResumeTiming();
  }
}

// Opening a file until the view has painted it at the fitted zoom for the
// first time: the decode, the initial update and the first paint of a
// 1600 × 1000 client area (the halvings of the picture the fitted view
// draws from, and whatever else the first scene needs), in a window made
// afresh for each step, as at start-up.
struct OpenWindow {
  OpenWindow() {
    doc.AddView(&view);
    view.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 6 && view.ClientSize() != QSize(1600, 1000); ++i) {
      view.resize(view.size() + (QSize(1600, 1000) - view.ClientSize()));
      QCoreApplication::processEvents();
    }
  }
  CKelvoDoc doc;  // declared first: the view leaves it on destruction
  CKelvoView view;
};

// The counters split each step: "open_ms" until the document holds the
// picture, "paint_ms" for the initial update and the first paint.
void BM_OpenFirstPaint(benchmark::State& state, const char* format) {
  const QString path = TempFile(format);
  double openMs = 0, paintMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<OpenWindow>();
    const int paints = window->view.paintCount;
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    if (!window->doc.OnOpenDocument(path)) {
      state.SkipWithError("the file did not open");
      break;
    }
    const qint64 opened = clock.nsecsElapsed();
    window->doc.SendInitialUpdate();
    window->view.Repaint();
    const qint64 painted = clock.nsecsElapsed();
    state.PauseTiming();
    openMs += double(opened) / 1e6;
    paintMs += double(painted - opened) / 1e6;
    if (window->view.ClientSize() != QSize(1600, 1000) || window->view.paintCount != paints + 1) {
      state.SkipWithError("not one paint of a 1600 x 1000 client area");
      break;
    }
    window.reset();
    imaging::ReleaseKeptPictureBlocks();
    state.ResumeTiming();
  }
  state.counters["open_ms"] = benchmark::Counter(openMs, benchmark::Counter::kAvgIterations);
  state.counters["paint_ms"] = benchmark::Counter(paintMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_DecodePlain, jpeg, "jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenDecode, jpeg, "jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenFirstPaint, jpeg, "jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePlain, png, "png")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenDecode, png, "png")->Unit(benchmark::kMillisecond)->UseRealTime();

// A document holding the photo with 20 frames, its blurred copy cached.
CKelvoDoc& DocumentWithFrames() {
  static CKelvoDoc doc;
  if (!doc.history.current) {
    auto holder = std::make_shared<CBitmapHolder>();
    holder->LoadFromBitmap(Photo());
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = 20;
    for (int i = 0; i < 20; ++i) {
      doc.history.current->frames.push_back(
          BlurFrame{i % 2 ? Ellipse : Rectangle, -2800 + i * 270, -1800 + (i % 5) * 700, 400, 300});
    }
    doc.GetBlurredBitmap();
  }
  return doc;
}

void BM_CreateOutputBitmap(benchmark::State& state) {
  CKelvoDoc& doc = DocumentWithFrames();
  for (auto _ : state) {
    QImage out = doc.CreateOutputBitmap();
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_CreateOutputBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state, const char* format) {
  const QImage out = DocumentWithFrames().CreateOutputBitmap();
  for (auto _ : state) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(out);
    benchmark::DoNotOptimize(bytes.constData());
  }
}
BENCHMARK_CAPTURE(BM_Save, png, "png")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_Save, jpeg, "jpeg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A scanned page as a camera sees it: paper shading, sensor noise of a few
// levels on every pixel, and lines of dark text. Unlike flat colour it keeps
// the compressor busy as real photographs do.
const QImage& PhotoWithText() {
  static const QImage photo = [] {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    std::mt19937 rng(11);
    for (int y = 0; y < kHeight; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t r = rng();
        // -1, 0, 0, +1 on each channel alone: about 1.5 bits of noise.
        const auto noise = [r](int shift) { return int((r >> shift) & 3) == 0 ? -1 : int((r >> shift) & 3) == 3 ? 1 : 0; };
        const int shade = 200 + (x + y) * 40 / (kWidth + kHeight);
        line[x] = qRgb(shade + noise(0), shade - 6 + noise(2), shade - 16 + noise(4));
      }
    }
    QPainter p(&img);
    p.setPen(QColor(30, 30, 40));
    QFont font;
    font.setPixelSize(42);
    p.setFont(font);
    for (int y = 120, i = 0; y < kHeight - 100; y += 64, ++i) {
      p.drawText(200, y, QStringLiteral("Line %1 of the scanned page: the quick brown fox jumps over the lazy dog, "
                                        "0123456789 — the quick brown fox jumps again.").arg(i));
    }
    return img;
  }();
  return photo;
}

CKelvoDoc& PhotoDocument() {
  static CKelvoDoc doc;
  if (!doc.history.current) {
    auto holder = std::make_shared<CBitmapHolder>();
    holder->LoadFromBitmap(PhotoWithText());
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = 20;
    for (int i = 0; i < 20; ++i) {
      doc.history.current->frames.push_back(
          BlurFrame{i % 2 ? Ellipse : Rectangle, -2800 + i * 270, -1800 + (i % 5) * 700, 400, 300});
    }
    doc.GetBlurredBitmap();
  }
  return doc;
}

// Saving the photo as PNG: composed and encoded, as Save As does before the
// bytes reach the disk. The stock writer (libpng at zlib's default level,
// as other programs write PNG) runs beside it for comparison. With
// VELMORA_BENCH_PHOTO set to a file name, our PNG of the photo is written
// there, for other PNG writers to be timed on the same picture
// (bench/pillow_png.py).
void BM_SavePhotoPng(benchmark::State& state, bool stock) {
  CKelvoDoc& doc = PhotoDocument();
  const QString keep = qEnvironmentVariable("VELMORA_BENCH_PHOTO");
  if (!stock && !keep.isEmpty()) {
    QFile file(keep);
    const QByteArray png = imaging::EncodePng(doc.CreateOutputBitmap());
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
      state.SkipWithError("could not write VELMORA_BENCH_PHOTO");
      return;
    }
  }
  qint64 size = 0;
  for (auto _ : state) {
    const QImage out = doc.CreateOutputBitmap();
    QByteArray bytes;
    if (stock) {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter(&buffer, "png").write(out);
    } else {
      bytes = imaging::EncodePng(out);
    }
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.constData());
  }
  state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK_CAPTURE(BM_SavePhotoPng, ours, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_SavePhotoPng, stock, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The PNG writer's zlib level on pictures of each kind: the bench's photo
// with text, a 24-megapixel photo-like picture and a 1920 x 1080
// screenshot-like one (bench/detect_scenes), and the real photographs of
// tests/data/photos. MB is the file's size; the time is the encoding's.
void BM_PngLevel(benchmark::State& state, const char* picture) {
  static const QImage bench = PhotoWithText(), large = LargePhoto(), screen = Screenshot();
  const QString name = QString::fromLatin1(picture);
  QImage image = name == "photo_text" ? bench : name == "photo_24mp" ? large : name == "screenshot" ? screen
                 : QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/photos/") + name + ".jpg");
  if (image.isNull()) {
    state.SkipWithError("no picture");
    return;
  }
  const int level = int(state.range(0));
  qint64 size = 0;
  for (auto _ : state) {
    const QByteArray bytes = imaging::detail::EncodePngAtLevel(image, level);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.constData());
  }
  state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK_CAPTURE(BM_PngLevel, photo_text, "photo_text")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngLevel, photo_24mp, "photo_24mp")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngLevel, screenshot, "screenshot")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngLevel, chelsea, "chelsea")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngLevel, coffee, "coffee")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PngLevel, rocket, "rocket")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing the PNG a round of bands at a time (what saves and Copy do, so
// that the file is not held whole) against one round of one band a thread
// (the whole file compressed before any of it goes out), on the
// 24-megapixel photo-like picture: the time and the file's size of each.
void BM_PngRounds(benchmark::State& state) {
  static const QImage large = LargePhoto();
  const qint64 round = state.range(0) ? imaging::detail::kPngRoundPixels : std::numeric_limits<qint64>::max() / 2;
  qint64 size = 0;
  for (auto _ : state) {
    size = 0;
    const bool ok = imaging::detail::WritePngBands(
        [&size](const char* data, std::size_t bytes) {
          benchmark::DoNotOptimize(data);
          size += qint64(bytes);
          return true;
        },
        large, 4, 0, round);
    if (!ok) state.SkipWithError("no PNG");
  }
  state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK(BM_PngRounds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
