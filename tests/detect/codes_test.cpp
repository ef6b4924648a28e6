// Codes as they are printed: a linear code's frame covers its bars and the
// digits printed with them and little else, so text beside it keeps frames
// of its own; and a picture that keeps the code reader busy for minutes is
// stopped at once.
#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <dirent.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "detect/Detect.h"
#include "view/DetectFrames.h"

namespace {

using F = ZXing::BarcodeFormat;

double Area(const QRectF& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

// The share of `what` under `frame`.
double Covered(const QRectF& what, const QRectF& frame) { return Area(what.intersected(frame)) / Area(what); }

QRectF InPicture(const BlurFrame& f, const QImage& picture) {
  return QRectF(f.x + picture.width() / 2, f.y + picture.height() / 2, f.width, f.height);
}

struct Printed {
  QRectF bars, digits;  // in picture pixels
};

// Prints a linear code as labels carry it: `bars` pixels high, `module`
// pixels per module, its human-readable text in `font` below the bars
// (EAN-13's first digit before them, in the quiet zone), all turned by
// `degrees` about the bars' top left corner at `at`.
Printed PrintLinear(QPainter& p, F format, const std::string& text, int module, int bars, const QFont& font,
                    double degrees, QPointF at) {
  const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
  QImage row(m.width(), 1, QImage::Format_RGB32);
  for (int x = 0; x < m.width(); ++x) row.setPixel(x, 0, m.get(x, 0) ? 0xFF000000u : 0xFFFFFFFFu);
  const double w = m.width() * module;
  QTransform t;
  t.translate(at.x(), at.y());
  t.rotate(degrees);
  const QFontMetricsF metrics(font);
  const double gap = format == F::EAN13 ? 2 : 6;
  const double baseline = bars + gap + metrics.ascent();
  QRectF digits;
  p.save();
  p.setTransform(t);
  p.fillRect(QRectF(-12 * module, -10, w + 24 * module, bars + 20 + metrics.height() + gap), Qt::white);
  p.drawImage(QRectF(0, 0, w, bars), row);
  p.setFont(font);
  p.setPen(Qt::black);
  const QString label = QString::fromStdString(text);
  if (format == F::EAN13) {
    // "4  006381  333931": the first digit before the bars, six under
    // each half.
    const QString parts[3] = {label.left(1), label.mid(1, 6), label.mid(7)};
    const double x[3] = {-metrics.horizontalAdvance(parts[0]) - 2 * module,
                         w / 4 - metrics.horizontalAdvance(parts[1]) / 2,
                         3 * w / 4 - metrics.horizontalAdvance(parts[2]) / 2};
    for (int i = 0; i < 3; ++i) {
      p.drawText(QPointF(x[i], baseline), parts[i]);
      digits = digits.united(metrics.tightBoundingRect(parts[i]).translated(x[i], baseline));
    }
  } else {
    const double x = w / 2 - metrics.horizontalAdvance(label) / 2;
    p.drawText(QPointF(x, baseline), label);
    digits = metrics.tightBoundingRect(label).translated(x, baseline);
  }
  p.restore();
  return {t.mapRect(QRectF(0, 0, w, bars)), t.mapRect(digits)};
}

// Where a real label sheet goes wrong: the code's frame grew to several
// times its bars and swallowed the tracking number beside it.
TEST(Codes, LinearCodesFrameCoversBarsAndDigitsOnly) {
  QImage picture(1500, 900, QImage::Format_RGB32);
  picture.fill(QColor(236, 238, 240));
  QFont digitsFont(QStringLiteral("DejaVu Sans Mono"));
  digitsFont.setPixelSize(22);
  QFont textFont(QStringLiteral("DejaVu Sans"));
  textFont.setPixelSize(26);
  struct Code {
    const char* what;
    F format;
    const char* text;
    int module, bars;
    double degrees;
    QPointF at;
    Printed printed;
  } codes[] = {
      {"EAN-13 with its digits", F::EAN13, "4006381333931", 3, 150, 0, {110, 80}, {}},
      {"Code 128 with its text", F::Code128, "PARCEL-0042-7781", 2, 80, 0, {110, 430}, {}},
      {"Code 128 upright", F::Code128, "LOT 88412", 2, 90, 90, {1390, 360}, {}},
  };
  // Text beside the codes, level with the digits and the bars.
  const QString lines[] = {QStringLiteral("Tracking 1Z 999 AA1 0123 4567"), QStringLiteral("Ship to: Mara Lindqvist")};
  const QPointF lineAt[] = {{560, 250}, {640, 480}};
  QRectF lineInk[2];
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (Code& c : codes) {
      c.printed = PrintLinear(p, c.format, c.text, c.module, c.bars, digitsFont, c.degrees, c.at);
    }
    p.setFont(textFont);
    p.setPen(QColor(20, 20, 20));
    const QFontMetricsF metrics(textFont);
    for (int i = 0; i < 2; ++i) {
      p.drawText(lineAt[i], lines[i]);
      lineInk[i] = metrics.tightBoundingRect(lines[i]).translated(lineAt[i]);
    }
  }
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  std::vector<detect::Box> boxes = detect::FindCodes(view);
  const std::vector<detect::Box> text = detect::FindText(view);
  boxes.insert(boxes.end(), text.begin(), text.end());
  const ProposedFrames proposed = ProposeFrames(boxes, picture.width(), picture.height(), {});
  EXPECT_EQ(proposed.codes, int(std::size(codes)));

  for (const Code& c : codes) {
    SCOPED_TRACE(c.what);
    // The frame over the bars' middle is this code's.
    const QPointF middle = c.printed.bars.center();
    const BlurFrame* frame = nullptr;
    for (const BlurFrame& f : proposed.frames) {
      if (InPicture(f, picture).contains(middle)) frame = &f;
    }
    ASSERT_NE(frame, nullptr);
    const QRectF r = InPicture(*frame, picture);
    EXPECT_GE(Covered(c.printed.bars, r), 0.99);
    EXPECT_GE(Covered(c.printed.digits, r), 0.95);
    const double ratio = Area(r) / Area(c.printed.bars);
    EXPECT_LE(ratio, 1.5);
    std::printf("%s: frame %.0f x %.0f over bars %.0f x %.0f, %.2f times their area\n", c.what, r.width(),
                r.height(), c.printed.bars.width(), c.printed.bars.height(), ratio);
  }
  // Each line beside a code has a frame of its own over all of it.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    double best = 0;
    for (const BlurFrame& f : proposed.frames) {
      const QRectF r = InPicture(f, picture);
      const bool aCode = std::any_of(std::begin(codes), std::end(codes),
                                     [&](const Code& c) { return r.contains(c.printed.bars.center()); });
      if (!aCode) best = std::max(best, Covered(lineInk[i], r));
    }
    EXPECT_GE(best, 0.95);
  }
}

// This process's children, from the kernel's list for each of its threads.
int ChildProcesses() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      for (std::string pid; in >> pid;) ++count;
    }
    closedir(tasks);
  }
  return count;
}

// A sheet tiled with QR finder patterns keeps one read of the code reader
// busy for minutes, and the reader has no way to be told to stop: the
// search is stopped all the same, while that read runs, and leaves no
// reader behind.
TEST(Codes, StopEndsAReadThatWouldTakeMinutes) {
  constexpr int kSide = 2000, kModule = 4;
  QImage sheet(kSide, kSide, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  {
    QPainter p(&sheet);
    for (int y = 0; y + 7 * kModule <= kSide; y += 8 * kModule) {
      for (int x = 0; x + 7 * kModule <= kSide; x += 8 * kModule) {
        p.fillRect(x, y, 7 * kModule, 7 * kModule, Qt::black);
        p.fillRect(x + kModule, y + kModule, 5 * kModule, 5 * kModule, Qt::white);
        p.fillRect(x + 2 * kModule, y + 2 * kModule, 3 * kModule, 3 * kModule, Qt::black);
      }
    }
  }
  const detect::PictureView view{sheet.constBits(), sheet.width(), sheet.height(), sheet.bytesPerLine()};
  std::atomic<bool> stop{false}, reading{false}, returned{false};
  std::atomic<float> progress{0};
  detect::Control control;
  control.cancel = &stop;
  // Past the regions' search, the reads have begun.
  control.progress = [&](float share) {
    progress.store(share);
    if (share >= 0.1f) reading.store(true);
  };
  std::vector<detect::Box> found{detect::Box{}};
  std::thread search([&] {
    found = detect::FindCodes(view, control);
    returned.store(true);
  });
  while (!reading.load() && !returned.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(returned.load());
  // The readers are at work (a child process each) and the whole sheet's
  // QR read is far from done.
  while (ChildProcesses() == 0 && !returned.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(returned.load());
  EXPECT_LT(progress.load(), 1.0f);
  const auto asked = std::chrono::steady_clock::now();
  stop.store(true);
  search.join();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
  std::printf("stopped %.0f ms after the request\n", ms);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(ChildProcesses(), 0);
  // Far below the minutes the read takes, and below the readers' own
  // time budget: the stop ended it, nothing else did.
  EXPECT_LT(ms, 10000);
}

}  // namespace
