// The detectors on real pictures: the boxes land on the objects, in the
// grid they say, also when the picture is a window into a wider one.
#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "detect/Detect.h"

namespace {

QImage Load(const char* name) {
  return QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/") + QLatin1String(name))
      .convertToFormat(QImage::Format_RGB32);
}

QRectF InPicture(const detect::Box& b) {
  return QRectF(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
}

double Covered(const QRectF& what, const std::vector<detect::Box>& boxes) {
  double best = 0;
  for (const detect::Box& b : boxes) {
    const QRectF r = InPicture(b).intersected(what);
    best = std::max(best, r.isEmpty() ? 0.0 : r.width() * r.height() / (what.width() * what.height()));
  }
  return best;
}

// The sample holds the line "Invoice 4711 Smith" (40 px) and a QR code.
const QRectF kTextInk(64, 79, 378, 32);
const QRectF kCode(600, 200, 150, 150);

struct Window {
  const char* what;
  int left;  // the view starts this many pixels into the picture's rows
};

TEST(Detectors, FindCodeAndTextWhereTheyAre) {
  ASSERT_TRUE(detect::MissingData().empty()) << detect::MissingData();
  const QImage sample = Load("detect-sample.png");
  ASSERT_FALSE(sample.isNull());
  for (const Window& w : {Window{"whole picture", 0}, Window{"right part, rows wider than the view", 40}}) {
    SCOPED_TRACE(w.what);
    detect::PictureView view{sample.constBits() + 4 * w.left, sample.width() - w.left, sample.height(),
                             sample.bytesPerLine()};
    const QRectF code = kCode.translated(-w.left, 0), text = kTextInk.translated(-w.left, 0);

    const std::vector<detect::Box> codes = detect::FindCodes(view);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].kind, detect::Kind::Code);
    EXPECT_GE(Covered(code, codes), 0.95);
    EXPECT_LE(InPicture(codes[0]).width(), code.width() * 1.1);

    // The recogniser also reads "words" into the code (its frame then
    // takes them in): what passes the threshold lies on the line or the
    // code, none on the empty page.
    std::vector<detect::Box> words;
    for (const detect::Box& b : detect::FindText(view)) {
      EXPECT_EQ(b.kind, detect::Kind::Text);
      if (b.confidence < detect::kTextMinConfidence) continue;
      if (InPicture(b).intersects(text)) {
        words.push_back(b);
      } else {
        EXPECT_TRUE(InPicture(b).intersects(code)) << b.x << "," << b.y;
      }
    }
    ASSERT_FALSE(words.empty());
    // The words together cover the line: the three words, each found.
    QRectF all;
    for (const detect::Box& b : words) all = all.united(InPicture(b));
    EXPECT_GE(Covered(text, {detect::Box{detect::Kind::Text, float(all.x()), float(all.y()), float(all.width()),
                                         float(all.height()), 1.0f, 1.0f}}),
              0.95);
    EXPECT_GE(words.size(), 3u);
  }
}

TEST(Detectors, FindFaceInPortrait) {
  const QImage portrait = Load("faces/astronaut.jpg");
  ASSERT_FALSE(portrait.isNull());
  // Also at eight times the size: the search then runs on a scaled copy and
  // its boxes carry that scale.
  for (int times : {1, 8}) {
    SCOPED_TRACE(times);
    const QImage picture = portrait.scaled(portrait.size() * times);
    const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
    const std::vector<detect::Box> faces = detect::FindFaces(view);
    ASSERT_FALSE(faces.empty());
    const QRectF face(178 * times, 78 * times, 95 * times, 102 * times);
    EXPECT_GE(Covered(face, faces), 0.5);
    if (times == 8) EXPECT_LT(faces[0].scale, 1.0f);
  }
}

// A face on a night photo: most of the picture's levels are dark, and a
// face is found as on a light one.
TEST(Detectors, FindFaceOverDarkScene) {
  const QImage portrait = Load("faces/astronaut.jpg");
  const QImage sky = Load("photos/rocket.jpg");
  ASSERT_FALSE(portrait.isNull());
  ASSERT_FALSE(sky.isNull());
  QImage picture = sky.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The portrait's face 80 pixels high.
  const double k = 80.0 / 102.0;
  const QRectF where(1200, 800, portrait.width() * k, portrait.height() * k);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(where, portrait);
  }
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  const QRectF face(where.x() + 178 * k, where.y() + 78 * k, 95 * k, 102 * k);
  EXPECT_GE(Covered(face, detect::FindFaces(view)), 0.5);
}

// Draws `format` holding `text` with `module` pixels per module, turned by
// `degrees` about `centre`, on a white quiet zone; returns the symbol's box.
QRectF DrawCode(QPainter& p, ZXing::BarcodeFormat format, const std::string& text, int module, double degrees,
                QPointF centre) {
  const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
  // The table's one linear code, named: the enumeration's values stopped
  // being flags in the library's later versions.
  const bool linear = format == ZXing::BarcodeFormat::Code128;
  const int rows = linear ? 1 : m.height();
  QImage code(m.width(), rows, QImage::Format_RGB32);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < m.width(); ++x) code.setPixel(x, y, m.get(x, y) ? 0xFF000000u : 0xFFFFFFFFu);
  }
  const double w = m.width() * module, h = linear ? std::max(40.0, w * 0.3) : rows * double(module);
  const double quiet = module * (linear ? 10 : 4);
  QTransform t;
  t.translate(centre.x(), centre.y());
  t.rotate(degrees);
  p.save();
  p.setTransform(t);
  p.setRenderHint(QPainter::Antialiasing, degrees != 0);
  p.fillRect(QRectF(-w / 2 - quiet, -h / 2 - quiet, w + 2 * quiet, h + 2 * quiet), Qt::white);
  p.drawImage(QRectF(-w / 2, -h / 2, w, h), code);
  p.restore();
  return t.mapRect(QRectF(-w / 2, -h / 2, w, h));
}

// The readers of Aztec and Data Matrix look for their symbol from the
// middle of the picture, and no level scan line crosses a barcode at a
// slant: codes away from the middle, and turned, are found all the same.
TEST(Detectors, FindCodesAwayFromTheMiddleAndTurned) {
  using F = ZXing::BarcodeFormat;
  struct Code {
    const char* what;
    F format;
    const char* text;
    double degrees;
    QPointF centre;
    int module = 3;
  };
  const Code codes[] = {
      {"Aztec in a corner", F::Aztec, "BOARDING PASS 7Q 1234", 0, {180, 160}},
      {"Data Matrix turned a little", F::DataMatrix, "SN 4711-0815-2201", 12, {1400, 180}},
      // Turning it level again blurs modules this small past reading, at
      // some places of the symbol on the pixel grid (these two among them),
      // unless its cut is enlarged.
      {"Data Matrix of 2-pixel modules turned a little", F::DataMatrix, "SN 4711-0815-2201", 12, {802.2, 115.9}, 2},
      {"Data Matrix of 2-pixel modules turned a little, elsewhere", F::DataMatrix, "SN 4711-0815-2201", 12,
       {1313.3, 510.6}, 2},
      {"Code 128 at 45 degrees", F::Code128, "PARCEL-0042-7781", 45, {420, 760}},
      {"PDF417 upside down", F::PDF417, "NAME SMITH JOHN ID 123456789", 180, {1150, 800}},
  };
  QImage picture(1600, 1000, QImage::Format_RGB32);
  picture.fill(QColor(240, 240, 235));
  std::vector<QRectF> where;
  {
    QPainter p(&picture);
    for (const Code& c : codes) where.push_back(DrawCode(p, c.format, c.text, c.module, c.degrees, c.centre));
  }
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  const std::vector<detect::Box> found = detect::FindCodes(view);
  for (size_t i = 0; i < std::size(codes); ++i) {
    SCOPED_TRACE(codes[i].what);
    EXPECT_GE(Covered(where[i], found), 0.9);
  }
  // Each one once: the whole picture's reading and the reading of the
  // code's own cut give one box.
  EXPECT_EQ(found.size(), std::size(codes));
}

// A larger picture is read in tiles of rows on two threads: a line lying
// across the seam is found whole, and once.
TEST(Detectors, FindTextAcrossTheBandsSeam) {
  // Read enlarged by half, as 1500 rows: two tiles, the seam at row 500.
  QImage picture(900, 1000, QImage::Format_RGB32);
  picture.fill(QColor(246, 246, 248));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(40);
  const QFontMetricsF metrics(font);
  const QString line = QStringLiteral("Invoice 4711 Smith");
  // The line's ink straddles the seam.
  const double baseline = 500 + metrics.tightBoundingRect(line).height() / 2;
  QRectF ink;
  {
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QPointF(60, baseline), line);
    ink = metrics.tightBoundingRect(line).translated(60, baseline);
  }
  ASSERT_LT(ink.top(), 500);
  ASSERT_GT(ink.bottom(), 500);
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  const std::vector<detect::TextLine> lines = detect::ReadText(view);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].words.size(), 3u);
  for (const detect::Word& w : lines[0].words) {
    EXPECT_GE(w.height, ink.height() * 0.8) << "a word cut at the seam";
  }
  std::vector<detect::Box> words;
  for (const detect::Box& b : detect::FindText(view)) {
    if (b.confidence >= detect::kTextMinConfidence) words.push_back(b);
  }
  QRectF all;
  for (const detect::Box& b : words) all = all.united(InPicture(b));
  EXPECT_GE(Covered(ink, {detect::Box{detect::Kind::Text, float(all.x()), float(all.y()), float(all.width()),
                                      float(all.height()), 1.0f, 1.0f}}),
            0.95);
}

// A search asked to stop before it starts finds nothing and returns at once.
TEST(Detectors, CancelledSearchReturnsEmpty) {
  const QImage sample = Load("detect-sample.png");
  const detect::PictureView view{sample.constBits(), sample.width(), sample.height(), sample.bytesPerLine()};
  std::atomic<bool> stop{true};
  detect::Control control;
  control.cancel = &stop;
  EXPECT_TRUE(detect::FindText(view, control).empty());
  EXPECT_TRUE(detect::FindFaces(view, control).empty());
  EXPECT_TRUE(detect::FindCodes(view, control).empty());
}

}  // namespace
