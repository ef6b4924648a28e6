// Text on photos: the recogniser reads "words" into paving and leaves,
// which must get no frame, while a sign photographed at an angle keeps
// frames over its words.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/core.hpp>

#include "detect/Detect.h"
#include "detect/PhotoText.h"

namespace {

QImage Photo(const QString& name) {
  return QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/photos/") + name).convertToFormat(QImage::Format_RGB32);
}

std::vector<detect::Box> Framed(const QImage& picture) {
  const detect::PictureView view{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
  std::vector<detect::Box> out;
  for (const detect::Box& b : detect::FindText(view)) {
    if (b.confidence >= detect::kTextMinConfidence) out.push_back(b);
  }
  return out;
}

// As a camera leaves a scene: sensor noise, then JPEG.
QImage Camera(QImage picture, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const auto level = [&](int v) { return std::clamp(int(std::lround(v + noise(random))), 0, 255); };
      line[x] = qRgb(level(qRed(line[x])), level(qGreen(line[x])), level(qBlue(line[x])));
    }
  }
  QBuffer jpeg;
  jpeg.open(QIODevice::WriteOnly);
  picture.save(&jpeg, "JPG", 88);
  QImage back;
  back.loadFromData(jpeg.data(), "JPG");
  return back.convertToFormat(QImage::Format_RGB32);
}

// Cobbles, a lane of brick houses and grass, as they are and enlarged to a
// camera's size: before the photo's words were judged, the recogniser's
// readings of their texture gave 7 to 64 frames each. One stray frame is
// allowed, as another version of the recogniser reads the grain its own way.
TEST(PhotoText, TextureGetsNoFrames) {
  for (const char* name : {"leuvenA.jpg", "grass.jpg", "gravel.jpg"}) {
    const QImage photo = Photo(QString::fromLatin1(name));
    ASSERT_FALSE(photo.isNull()) << name;
    for (int enlarged : {1, 3}) {
      SCOPED_TRACE(std::string(name) + " x" + std::to_string(enlarged));
      const QImage picture =
          enlarged == 1 ? photo
                        : Camera(photo.scaled(photo.size() * enlarged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                 uint32_t(enlarged));
      const std::vector<detect::Box> framed = Framed(picture);
      std::string where;
      for (const detect::Box& b : framed) {
        where += " " + std::to_string(int(b.x)) + "," + std::to_string(int(b.y)) + " " + std::to_string(int(b.width)) +
                 "x" + std::to_string(int(b.height)) + " (" + std::to_string(b.confidence) + ")";
      }
      EXPECT_LE(framed.size(), 1u) << where;
    }
  }
}

// A photo enlarged four times without noise is smooth enough for much of
// it to look as flat as a screen; its words are judged as a photo's all
// the same (the launch towers read as 12 "words" when they were not).
TEST(PhotoText, SmoothEnlargedPhotoGetsNoFrames) {
  const QImage photo = Photo(QStringLiteral("rocket.jpg"));
  ASSERT_FALSE(photo.isNull());
  const QImage picture = photo.scaled(photo.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LE(Framed(picture).size(), 1u);
}

// A street sign on the cobbled lane, seen from the side: a dark plate
// with light words and a light one with dark words, in perspective, with
// the camera's noise and JPEG. Every word lies under the frames.
TEST(PhotoText, SignInPerspectiveIsFramed) {
  struct Plate {
    QStringList lines;
    QColor paper, ink;
    QPolygonF corners;  // in the photo
  };
  const std::vector<Plate> plates = {
      {{QStringLiteral("Harbour Road"), QStringLiteral("Exit 24 Kingsbridge")}, QColor(24, 60, 150), QColor(245, 245, 245),
       QPolygonF{QPointF(300, 420), QPointF(1000, 380), QPointF(1000, 600), QPointF(300, 620)}},
      {{QStringLiteral("NO PARKING"), QStringLiteral("Mon to Fri 8am to 6pm")}, QColor(246, 244, 236), QColor(160, 20, 24),
       QPolygonF{QPointF(1300, 900), QPointF(1900, 940), QPointF(1900, 1200), QPointF(1300, 1180)}},
  };
  QImage picture = Photo(QStringLiteral("leuvenA.jpg")).scaled(2250, 1690, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  ASSERT_FALSE(picture.isNull());
  std::vector<std::pair<QString, QRectF>> words;
  for (const Plate& plate : plates) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    font.setBold(true);
    const QFontMetricsF fm(font);
    QImage face(640, 150, QImage::Format_RGB32);
    face.fill(plate.paper);
    QTransform t;
    ASSERT_TRUE(QTransform::quadToQuad(QPolygonF{QPointF(0, 0), QPointF(640, 0), QPointF(640, 150), QPointF(0, 150)},
                                       plate.corners, t));
    QPainter p(&face);
    p.setFont(font);
    p.setPen(plate.ink);
    double baseline = 55;
    for (const QString& line : plate.lines) {
      double x = 30;
      for (const QString& w : line.split(QLatin1Char(' '))) {
        p.drawText(QPointF(x, baseline), w);
        words.emplace_back(w, t.map(QPolygonF(fm.tightBoundingRect(w).translated(x, baseline))).boundingRect());
        x += fm.horizontalAdvance(w + QLatin1Char(' '));
      }
      baseline += 60;
    }
    p.end();
    QPainter onto(&picture);
    onto.setRenderHint(QPainter::SmoothPixmapTransform);
    onto.setRenderHint(QPainter::Antialiasing);
    onto.setTransform(t);
    onto.drawImage(QPointF(0, 0), face);
  }
  picture = Camera(picture, 7);

  QRegion framed;
  for (const detect::Box& b : Framed(picture)) {
    framed += QRect(QPoint(int(std::floor(b.x)), int(std::floor(b.y))),
                    QPoint(int(std::ceil(b.x + b.width)) - 1, int(std::ceil(b.y + b.height)) - 1));
  }
  for (const auto& [text, box] : words) {
    const QRect ink = box.toAlignedRect();
    double under = 0;
    for (const QRect& r : framed.intersected(ink)) under += double(r.width()) * r.height();
    EXPECT_GE(under, 0.9 * ink.width() * ink.height()) << text.toStdString();
  }
}

// The judgement of one word read on a photo, on print drawn on a plain
// card as the recogniser might report it.
TEST(PhotoText, WhatCountsAsPrint) {
  QImage card(420, 60, QImage::Format_Grayscale8);
  card.fill(235);
  {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(36);
    QPainter p(&card);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QPointF(10, 44), QStringLiteral("Station 4417 2290"));
  }
  const auto mat = [](const QImage& i) {
    return cv::Mat(i.height(), i.width(), CV_8UC1, const_cast<uchar*>(i.constBits()), size_t(i.bytesPerLine()));
  };
  const cv::Rect word(8, 8, 140, 46), number(150, 8, 265, 46);
  struct Case {
    const char* what;
    cv::Rect box;
    const char* text;
    float confidence;
    bool print;
  } cases[] = {
      {"a sure word", word, "Station", 0.95f, true},
      {"a less sure word whose strokes stand in a row", word, "Station", 0.75f, true},
      {"too unsure", word, "Station", 0.65f, false},
      {"a number, however unsure, on its strokes", number, "4417 2290", 0.4f, true},
      {"no letter or digit", word, "\xE3\x83\xBC\xE3\x83\xBC", 0.95f, false},  // ーー
      {"dashes and bars", word, "\xE2\x80\x94|", 0.99f, false},
      {"short and unsure", word, "we", 0.8f, false},
      {"short and sure", word, "we", 0.92f, true},
      {"a few kana, not sure enough", word, "\xE3\x83\x87\xE3\x83\xB3", 0.9f, false},  // デン
      {"kanji", word, "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD", 0.9f, true},  // 東京都
      {"too low to read", cv::Rect(8, 30, 240, 6), "Station", 0.95f, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect::PhotoWordIsPrint(mat(card), c.box, c.text, c.confidence), c.print) << c.what;
  }
}

// A line's box: texture read beside print, taller than it or off its
// band, stretches no line; an unsure short word on the band does.
TEST(PhotoText, LineOfPrint) {
  const auto word = [](float y, float h, bool strokes) {
    detect::Word w;
    w.y = y;
    w.height = h;
    w.strokes = strokes;
    return w;
  };
  const std::vector<detect::Word> line = {word(100, 40, true), word(98, 44, true), word(20, 300, false),
                                          word(104, 36, false), word(300, 40, false)};
  EXPECT_TRUE(detect::InLineOfPrint(line, line[0]));
  EXPECT_FALSE(detect::InLineOfPrint(line, line[2]));
  EXPECT_TRUE(detect::InLineOfPrint(line, line[3]));
  EXPECT_FALSE(detect::InLineOfPrint(line, line[4]));
  const std::vector<detect::Word> texture = {word(20, 300, false)};
  EXPECT_TRUE(detect::InLineOfPrint(texture, texture[0]));
}

}  // namespace
