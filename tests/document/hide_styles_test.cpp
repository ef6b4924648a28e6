// Hiding styles in the finished picture: the fill and the fill from the
// surroundings keep nothing of what they hide (checked on the saved files,
// byte for byte), the mosaic is the block means, and the blur is untouched.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainterPath>
#include <QFileDialog>
#include <QImageReader>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <QApplication>
#include <QMessageBox>

#include "document/KelvoDoc.h"
#include "framework/StringTable.h"
#include "imaging/PictureMemory.h"
#include "resources/ids.h"
#include "imaging/Blur.h"
#include "test_support.h"

namespace {

using testing_support::RunWithDialogs;
using testing_support::TempDir;

// The seed alone fixes the pixels, because the std::mt19937 sequence is laid down by the standard.
// The same size and seed give the same picture on each run, and the top byte stays 0xFF, so every
// pixel is opaque.
QImage Noise(int w, int h, uint32_t seed) {
  QImage img(w, h, QImage::Format_RGB32);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
  return img;
}

// One arrangement of frames. With inside at 1 the area within the frames is hidden, with 0
// everything outside them. Frame positions count from the picture's centre: {3, 4, 1, 1} is the
// single pixel at 33, 27.
struct Layout {
  const char* name;
  int inside;
  std::vector<BlurFrame> frames;  // image coordinates of a 61 x 47 picture (centre at 30, 23)
};

// Frames of both kinds, both sides, over the picture's edges, overlapping,
// odd sizes (the ellipses' edges fall on partial pixels) and a 1 x 1 frame.
const std::vector<Layout>& Layouts() {
  // The last entry must stay last, since a test below takes it with Layouts().back(). Its frame
  // starts at 30 - 40 = -10 and 23 - 30 = -7 and is 100 x 100, so it covers the whole picture and
  // leaves nothing visible.
  static const std::vector<Layout> layouts = {
      {"rectangle inside", 1, {{Rectangle, -12, -9, 21, 14}}},
      {"rectangle outside", 0, {{Rectangle, -12, -9, 21, 14}}},
      {"ellipse inside", 1, {{Ellipse, -17, -13, 27, 19}}},
      {"ellipse outside", 0, {{Ellipse, -17, -13, 27, 19}}},
      {"over the edges inside", 1, {{Ellipse, -40, -30, 35, 25}, {Rectangle, 20, 10, 30, 30}}},
      {"over the edges outside", 0, {{Ellipse, -40, -30, 35, 25}, {Rectangle, 20, 10, 30, 30}}},
      {"overlapping inside", 1, {{Rectangle, -20, -10, 25, 20}, {Ellipse, -5, -15, 22, 29}, {Ellipse, 0, 0, 9, 7}}},
      {"overlapping outside", 0, {{Rectangle, -20, -10, 25, 20}, {Ellipse, -5, -15, 22, 29}, {Ellipse, 0, 0, 9, 7}}},
      {"1 x 1 inside", 1, {{Rectangle, 3, 4, 1, 1}}},
      {"1 x 1 outside", 0, {{Ellipse, 3, 4, 1, 1}}},
      {"all but a small ellipse", 0, {{Ellipse, -5, -5, 10, 10}}},
      {"nothing left inside", 1, {{Rectangle, -40, -30, 100, 100}}},
  };
  return layouts;
}

// Each test gets its own document, but within a test the same one is used again and again, so
// every picture and style has to go in through Use().
class HideStyles : public ::testing::Test {
 protected:
  // Throws away the earlier history and builds a single new item, so nothing from the last case
  // carries over. The ASSERT leaves only this helper, not the test that called it.
  void Use(const QImage& picture, const Layout& layout, int style, int level, uint32_t color) {
    auto holder = std::make_shared<CBitmapHolder>();
    ASSERT_TRUE(holder->LoadFromBitmap(picture));
    doc.history.Reset();
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = level;
    doc.history.current->blurInside = layout.inside;
    doc.history.current->frames = layout.frames;
    doc.history.current->hideStyle = style;
    doc.history.current->fillColor = color;
    doc.history.RecordChange(kChangeFirst);
  }

  // Runs the document's own save and answers its file dialog with the path, then reads the file
  // back. A file that can't be opened gives an empty array, which callers must rule out before
  // comparing, as two empty arrays are equal.
  QByteArray SaveAs(const QString& path) {
    bool saved = false;
    RunWithDialogs([&] { saved = doc.SaveAs(); }, {},
                   [&](QFileDialog* dlg) { testing_support::AcceptFileDialog(dlg, path); });
    EXPECT_TRUE(saved) << path.toStdString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  CKelvoDoc doc;
};

// The hidden area as the program draws it: the pixels that change with the
// fill colour.
std::vector<bool> HiddenPixels(CKelvoDoc& doc) {
  // The two fill colours differ by 250 in every channel, so a pixel the fill covers only in part
  // shows up as well. The document is left with the fill style and the second colour; callers set
  // it up again with Use() afterwards.
  doc.history.current->hideStyle = kHideFill;
  doc.history.current->fillColor = 0xFF010203;
  const QImage a = doc.CreateOutputBitmap();
  doc.history.current->fillColor = 0xFFFBFCFD;
  const QImage b = doc.CreateOutputBitmap();
  std::vector<bool> hidden(size_t(a.width()) * a.height());
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) hidden[size_t(y * a.width() + x)] = a.pixel(x, y) != b.pixel(x, y);
  return hidden;
}

// Two pictures that agree wherever the picture stays visible and differ in the hidden area must
// give identical files. If any hidden pixel influenced the result, the bytes could differ.
TEST_F(HideStyles, FillsKeepNothingOfTheHiddenAreaInTheSavedFiles) {
  TempDir dir;
  const QImage a = Noise(61, 47, 1), other = Noise(61, 47, 2);
  const struct {
    int style, level;
  } styles[] = {{kHideFill, 20}, {kHideSurroundings, 0}, {kHideSurroundings, 20}, {kHideSurroundings, 80}};
  for (const Layout& layout : Layouts()) {
    Use(a, layout, kHideFill, 0, 0);
    const std::vector<bool> hidden = HiddenPixels(doc);
    // b is a where nothing is hidden, something else where it is.
    QImage b = a;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (hidden[size_t(y * a.width() + x)]) {
          b.setPixel(x, y, other.pixel(x, y));
          ++count;
        }
    // With no hidden pixel b would equal a, and the comparisons below would pass without testing
    // anything.
    ASSERT_GT(count, 0) << layout.name;
    for (const auto& s : styles) {
      // Every format for one level of each style; PNG for the others.
      for (const char* ext : {"png", "bmp", "jpg"}) {
        // Levels 0 and 80 are saved as PNG only. That makes 3 + 3 + 1 + 1 = 8 pairs of files for
        // each layout.
        if (s.level != 20 && ext[0] != 'p') continue;
        SCOPED_TRACE(testing::Message() << layout.name << ", style " << s.style << " level " << s.level << ", " << ext);
        Use(a, layout, s.style, s.level, 0xFF3366CC);
        const QByteArray fromA = SaveAs(dir.file(QStringLiteral("a.") + ext));
        Use(b, layout, s.style, s.level, 0xFF3366CC);
        const QByteArray fromB = SaveAs(dir.file(QStringLiteral("b.") + ext));
        ASSERT_FALSE(fromA.isEmpty());
        ASSERT_TRUE(fromA == fromB);
      }
    }
  }
}

TEST_F(HideStyles, WhatIsNotHiddenStaysThePictureAndTheFillHasItsColour) {
  const QImage a = Noise(61, 47, 3);
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    Use(a, layout, kHideFill, 0, 0);
    const std::vector<bool> hidden = HiddenPixels(doc);
    for (int style : {kHideFill, kHideSurroundings, kHideMosaic}) {
      Use(a, layout, style, 5, 0xFF3366CC);
      const QImage out = doc.CreateOutputBitmap().convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
          const bool h = hidden[size_t(y * a.width() + x)];
          if (!h) ASSERT_EQ(out.pixel(x, y), a.pixel(x, y)) << style << " at " << x << "," << y;
          // Pixels on an ellipse's edge count as hidden too, so they must hold the exact fill
          // colour; a blend with the picture would fail here.
          if (h && style == kHideFill) ASSERT_EQ(out.pixel(x, y), 0xFF3366CCu) << x << "," << y;
        }
    }
  }
}

TEST_F(HideStyles, AnAreaWithNothingAroundItTakesTheFillColour) {
  Use(Noise(61, 47, 4), Layouts().back(), kHideSurroundings, 20, 0xFF805020);
  const QImage out = doc.CreateOutputBitmap().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) ASSERT_EQ(out.pixel(x, y), 0xFF805020u) << x << "," << y;
}

TEST_F(HideStyles, TheMosaicIsTheBlockMeansOfThePictureAndTheBlurIsAsBefore) {
  const QImage a = Noise(61, 47, 5);
  // The frame lies at 130, 123, beyond the 61 x 47 picture, and the outside is hidden, so every
  // pixel is.
  const Layout outside{"", 0, {{Rectangle, 100, 100, 1, 1}}};  // all of the picture hidden
  Use(a, outside, kHideMosaic, 8, 0);
  QImage out = doc.CreateOutputBitmap().convertToFormat(QImage::Format_RGB32);
  for (int by = 0; by < 47; by += 8)
    for (int bx = 0; bx < 61; bx += 8) {
      // Blocks start at the top left corner and are cut off at the right and bottom: the last one
      // is 5 x 7, so n is 35 there, not 64. Adding n / 2 rounds to the nearest value: with n = 35
      // a sum of 52 gives 1 and 53 gives 2.
      int sum[3] = {0, 0, 0}, n = 0;
      for (int y = by; y < std::min(47, by + 8); ++y)
        for (int x = bx; x < std::min(61, bx + 8); ++x, ++n) {
          sum[0] += qRed(a.pixel(x, y));
          sum[1] += qGreen(a.pixel(x, y));
          sum[2] += qBlue(a.pixel(x, y));
        }
      const QRgb want = qRgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n);
      for (int y = by; y < std::min(47, by + 8); ++y)
        for (int x = bx; x < std::min(61, bx + 8); ++x) ASSERT_EQ(out.pixel(x, y), want) << x << "," << y;
    }
  // The blur: the picture blurred by the kernel itself, everywhere.
  Use(a, outside, kHideBlur, 7, 0);
  out = doc.CreateOutputBitmap().convertToFormat(QImage::Format_RGB32);
  QImage blurred(a.size(), QImage::Format_RGB32);
  // The level goes to the kernel unchanged as its last argument, so this also pins down that the
  // document doesn't rescale it.
  imaging::GaussianBlurRGB32(a.constBits(), a.bytesPerLine(), blurred.bits(), blurred.bytesPerLine(), 61, 47, 7);
  EXPECT_EQ(out, blurred);
}

}  // namespace

// One style's whole-picture copy is held at a time, as the memory check at
// opening counts: taking another style lets the last one's copy go before
// the new one is made, both ways. On a big picture both are made in the
// background, from the paint's request (as here).
TEST_F(HideStyles, ACopyOfOneStyleAtATime) {
  const QImage picture = Noise(1600, 1300, 5);
  Use(picture, {"outside", 0, {{Rectangle, -300, -200, 400, 300}}}, kHideBlur, 6, 0);
  const auto waitFor = [](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  };
  doc.StartBlurredBitmap();
  ASSERT_TRUE(waitFor([&] { return doc.BlurredBitmapReady(); }));
  for (int style : {kHideMosaic, kHideSurroundings}) {
    SCOPED_TRACE(style);
    doc.history.current->hideStyle = style;
    ASSERT_TRUE(doc.HiddenBitmapInBackground());
    doc.StartHiddenBitmap();
    EXPECT_FALSE(doc.BlurredBitmapReady()) << "the blurred copy kept beside the new style's";
    ASSERT_TRUE(waitFor([&] { return doc.HiddenBitmapReady(); }));
    doc.history.current->hideStyle = kHideBlur;
    doc.StartBlurredBitmap();
    ASSERT_TRUE(waitFor([&] { return doc.BlurredBitmapReady(); }));
    doc.history.current->hideStyle = style;
    QPainterPath area;
    EXPECT_TRUE(doc.PreviousHiddenBitmap(&area).isNull()) << "the other style's copy kept beside the blurred one";
    doc.history.current->hideStyle = kHideBlur;
  }
}

// A copy made in the background that finds no memory for itself is told
// once, not started again and again for the same state; another state's
// copy is made as usual.
TEST_F(HideStyles, ABackgroundCopyWithoutMemoryIsToldOnceAndNotRetried) {
  const QImage picture = Noise(1600, 1300, 7);
  Use(picture, {"inside", 1, {{Rectangle, -300, -200, 400, 300}}}, kHideMosaic, 6, 0);
  ASSERT_TRUE(doc.HiddenBitmapInBackground());
  const auto waitFor = [](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  };
  // Notes each message box as it shows.
  struct ShownBoxes : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) ++count;
      return false;
    }
  } shown;
  qApp->installEventFilter(&shown);
  const auto log = RunWithDialogs([&] {
    imaging::FailNextPictureBlockForTesting();  // the copy's own block, taken on its thread
    doc.StartHiddenBitmap();
    // Until the failure has been told and its message answered.
    waitFor([&] { return shown.count == 1 && QApplication::activeModalWidget() == nullptr; });
  }, {"OK"});
  EXPECT_EQ(log.messages, QStringList{AfxLoadString(ids::IDS_OUT_OF_MEMORY)});
  EXPECT_FALSE(doc.HiddenBitmapReady());

  // Asked again for the same state (as every paint does): nothing started.
  const auto again = RunWithDialogs([&] {
    doc.StartHiddenBitmap();
    QCoreApplication::processEvents();
  });
  EXPECT_TRUE(again.messages.isEmpty());
  EXPECT_EQ(doc.hiddenCount, 1);

  // Another level is another state, made as usual.
  doc.history.current->blurLevel = 7;
  doc.StartHiddenBitmap();
  EXPECT_TRUE(waitFor([&] { return doc.HiddenBitmapReady(); }));
  EXPECT_EQ(doc.hiddenCount, 2);
  EXPECT_EQ(shown.count, 1);
  qApp->removeEventFilter(&shown);
}
