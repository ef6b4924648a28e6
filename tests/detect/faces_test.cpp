// Faces as a user meets them in photos: small ones in a crowd, one leaning
// to the side, one seen in profile, found and framed as the program frames
// them; and photos without a face, where nothing may be framed.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <atomic>
#include <cmath>

#include "detect/Detect.h"
#include "view/DetectFrames.h"

namespace {

QImage Load(const QString& name) {
  return QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/") + name).convertToFormat(QImage::Format_RGB32);
}

// The program's own frames for what FindFaces found: ellipses, in picture pixels.
std::vector<QRectF> Ellipses(const QImage& picture) {
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  std::vector<QRectF> out;
  for (const BlurFrame& f : ProposeFrames(detect::FindFaces(view), picture.width(), picture.height(), {}).frames) {
    EXPECT_EQ(f.kind, Ellipse);
    out.emplace_back(f.x + picture.width() / 2, f.y + picture.height() / 2, f.width, f.height);
  }
  return out;
}

// The share of the face (its brow-to-chin box, turned as drawn) that lies
// inside one of the ellipses.
double Covered(const QPolygonF& face, const std::vector<QRectF>& ellipses) {
  const QRectF b = face.boundingRect();
  int in = 0, all = 0;
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 24; ++j) {
      const QPointF p(b.left() + (i + 0.5) * b.width() / 24, b.top() + (j + 0.5) * b.height() / 24);
      if (!face.containsPoint(p, Qt::OddEvenFill)) continue;
      ++all;
      for (const QRectF& e : ellipses) {
        const double dx = (p.x() - e.center().x()) / (e.width() / 2), dy = (p.y() - e.center().y()) / (e.height() / 2);
        if (dx * dx + dy * dy <= 1) {
          ++in;
          break;
        }
      }
    }
  }
  return all ? double(in) / all : 0.0;
}

struct Portrait {
  const char* file;
  QRectF face;  // brow to chin
};
const Portrait kFrontal{"faces/astronaut.jpg", QRectF(178, 78, 95, 102)};
const Portrait kProfile{"faces/camera.png", QRectF(180, 128, 75, 70)};

// Draws the portrait over `picture` with its face `height` pixels high,
// centred at `at`, turned `degrees` counter-clockwise; returns the face.
QPolygonF Draw(QImage& picture, const Portrait& portrait, double height, QPointF at, double degrees, bool mirrored) {
  QImage photo = Load(QString::fromLatin1(portrait.file));
  EXPECT_FALSE(photo.isNull());
  QRectF face = portrait.face;
  if (mirrored) {
    photo = photo.mirrored(true, false);
    face.moveLeft(photo.width() - portrait.face.right());
  }
  const double k = height / face.height();
  QTransform t;
  t.translate(at.x(), at.y());
  t.rotate(-degrees);
  t.scale(k, k);
  t.translate(-face.center().x(), -face.center().y());
  QPainter p(&picture);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setTransform(t);
  p.drawImage(0, 0, photo);
  return t.map(QPolygonF(face));
}

struct Case {
  const char* what;
  const Portrait* portrait;
  double height;
  double degrees;
  bool mirrored;
};

// Each face alone on a photo, at a size and pose the cascades upright and
// unturned missed.
TEST(Faces, FoundSmallTurnedAndInProfile) {
  const Case cases[] = {
      {"frontal, 26 px", &kFrontal, 26, 0, false},
      {"frontal, 32 px, looking the other way", &kFrontal, 32, 0, true},
      {"frontal, 150 px, leaning 25 degrees", &kFrontal, 150, 25, false},
      {"frontal, 150 px, leaning -25 degrees", &kFrontal, 150, -25, false},
      {"profile, 70 px", &kProfile, 70, 0, false},
  };
  const QImage back = Load(QStringLiteral("photos/coffee.jpg"));
  ASSERT_FALSE(back.isNull());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage picture = back.scaled(900, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QPolygonF face = Draw(picture, *c.portrait, c.height, QPointF(450, 300), c.degrees, c.mirrored);
    EXPECT_GE(Covered(face, Ellipses(picture)), 0.9);
  }
}

// Photos of walls, fruit, fur and clutter at a camera's size: not one face.
TEST(Faces, NoneOnPhotosWithoutFaces) {
  for (const char* name : {"faces-empty/building.jpg", "faces-empty/fruits.jpg", "photos/coffee.jpg"}) {
    SCOPED_TRACE(name);
    const QImage photo = Load(QString::fromLatin1(name));
    ASSERT_FALSE(photo.isNull());
    const QImage picture = photo.scaled(photo.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_TRUE(Ellipses(picture).empty());
  }
}

// A stop asked in the middle of the search ends it once the pieces already
// running are read: a few more reports at most, then nothing found. The
// stop is asked from the search's own progress report, so the test does not
// depend on how fast the machine is.
TEST(Faces, StopsWithinThePiecesRunning) {
  const QImage back = Load(QStringLiteral("photos/coffee.jpg"));
  ASSERT_FALSE(back.isNull());
  QImage picture = back.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Draw(picture, kFrontal, 120, QPointF(1500, 1000), 0, false);
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};

  std::atomic<int> reports{0};
  detect::Control whole;
  whole.progress = [&](float) { reports.fetch_add(1); };
  EXPECT_FALSE(detect::FindFaces(view, whole).empty());
  const int all = reports.load();
  // Pieces small enough that waiting for the running ones is short.
  EXPECT_GE(all, 200);

  std::atomic<bool> stop{false};
  std::atomic<int> seen{0}, after{0};
  detect::Control stopped;
  stopped.cancel = &stop;
  stopped.progress = [&](float) {
    if (stop.load()) after.fetch_add(1);
    if (seen.fetch_add(1) + 1 == all / 3) stop.store(true);
  };
  EXPECT_TRUE(detect::FindFaces(view, stopped).empty());
  // One report per thread still reading when the stop came: a few of the
  // hundreds of pieces.
  EXPECT_LE(after.load(), all / 20) << all;
  EXPECT_LT(seen.load(), all / 2);
}

}  // namespace
