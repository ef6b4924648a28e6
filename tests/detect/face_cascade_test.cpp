// The face cascades as the search runs them: their windows read side by
// side from sums laid out in planes, and the profile cascade mirrored in
// place of a mirrored copy of the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>
#include <utility>

#include "detect/DetectData.h"
#include "detect/FaceCascade.h"

namespace {

QImage Load(const QString& name) {
  return QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/") + name).convertToFormat(QImage::Format_RGB32);
}

// The top left corners of the windows (`stride` pixels apart) where the
// cascade finds a face in the grey picture.
std::set<std::pair<int, int>> Hits(const detect::FaceCascade& cascade, bool mirrored, const QImage& grey, int stride) {
  detect::Integral sums;
  const int step = (grey.width() + stride) / stride;
  sums.Make(grey.constBits(), grey.width(), grey.height(), size_t(grey.bytesPerLine()), stride, step, grey.height() + 1);
  const detect::FaceCascade::Ready ready = cascade.For(sums, mirrored);
  std::set<std::pair<int, int>> hits;
  const int count = (grey.width() - ready.width) / stride + 1;
  for (int y = 0; y + ready.height <= grey.height(); y += stride) {
    ready.RunRow(sums, sums.At(0, y), count, [&](int i, double) { hits.insert({i * stride, y}); });
  }
  return hits;
}

// A cascade mirrored finds in the picture the windows the cascade itself
// finds in its mirror image, whether the windows are one or two pixels
// apart: the same sums, read from the other side.
TEST(FaceCascade, MirroredFindsWhatTheMirrorImageShows) {
  const QImage back = Load(QStringLiteral("photos/coffee.jpg"));
  const QImage profile = Load(QStringLiteral("faces/camera.png"));
  const QImage frontal = Load(QStringLiteral("faces/astronaut.jpg"));
  ASSERT_FALSE(back.isNull() || profile.isNull() || frontal.isNull());
  // Faces of about 30 pixels: the cascades' windows are 20 and 24. An even
  // width, so that the windows' grid mirrors onto itself.
  QImage picture = back.scaled(240, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The faces' boxes in the photos: the profile at (180, 128) 75 × 70,
    // the frontal one at (178, 78) 95 × 102.
    p.drawImage(QRectF(10, 10, profile.width() * 0.43, profile.height() * 0.43), profile);
    p.drawImage(QRectF(130, 20, frontal.width() * 0.3, frontal.height() * 0.3), frontal);
  }
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  const QImage mirror = grey.mirrored(true, false);

  for (const char* name : {detect::kProfileCascade, detect::kFrontalCascade}) {
    detect::FaceCascade cascade;
    ASSERT_TRUE(cascade.Load(detect::CascadePath(name))) << name;
    for (int stride : {1, 2}) {
      SCOPED_TRACE(testing::Message() << name << ", windows " << stride << " apart");
      const auto plain = Hits(cascade, false, mirror, stride);
      const auto mirrored = Hits(cascade, true, grey, stride);
      EXPECT_FALSE(plain.empty());
      std::set<std::pair<int, int>> back;
      for (const auto& [x, y] : plain) back.insert({grey.width() - x - cascade.Width(), y});
      EXPECT_EQ(mirrored, back);
    }
  }
}

// A cascade file of another kind than the search reads is refused, not
// misread.
TEST(FaceCascade, RefusesOtherKinds) {
  detect::FaceCascade cascade;
  EXPECT_TRUE(cascade.Load(detect::CascadePath(detect::kFrontalCascade)));
  // The checker's weak classifiers split twice.
  EXPECT_FALSE(cascade.Load(detect::CascadePath(detect::kCheckCascade)));
  EXPECT_FALSE(cascade.Load(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/faces/labels.txt").toStdString()));
}

}  // namespace
