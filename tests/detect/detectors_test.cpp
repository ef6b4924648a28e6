// The detectors on real pictures: the boxes land on the objects, in the
// grid they say, also when the picture is a window into a wider one.
#include <gtest/gtest.h>

#include <QImage>
#include <QRectF>
#include <QString>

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
  // Also at five times the size: the search then runs on a scaled copy and
  // its boxes carry that scale.
  for (int times : {1, 5}) {
    SCOPED_TRACE(times);
    const QImage picture = portrait.scaled(portrait.size() * times);
    const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
    const std::vector<detect::Box> faces = detect::FindFaces(view);
    ASSERT_FALSE(faces.empty());
    const QRectF face(178 * times, 78 * times, 95 * times, 102 * times);
    EXPECT_GE(Covered(face, faces), 0.5);
    if (times == 5) EXPECT_LT(faces[0].scale, 1.0f);
  }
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
