// Reading text: what the recogniser reads is where the ink is, down to the
// characters, in the picture's own pixels.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "detect/Detect.h"

namespace {

QRectF Rect(float x, float y, float w, float h) { return QRectF(x, y, w, h); }

detect::PictureView View(const QImage& picture) {
  return detect::PictureView{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
}

// Draws `text` at `left`, baseline `baseline`; returns its ink.
QRectF Draw(QImage& picture, const QString& text, int pixelSize, QColor ink, double left, double baseline) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  QPainter p(&picture);
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QPointF(left, baseline), text);
  return QFontMetricsF(font).tightBoundingRect(text).translated(left, baseline);
}

// Each word carries its characters, each inside the word and in reading
// order, and together they spell the word.
TEST(TextReading, WordsCarryTheirCharacters) {
  QImage picture(700, 160, QImage::Format_RGB32);
  picture.fill(QColor(250, 250, 250));
  const QRectF ink = Draw(picture, QStringLiteral("Invoice 4711 Smith"), 36, QColor(20, 20, 20), 40, 90);
  const std::vector<detect::TextLine> lines = detect::ReadText(View(picture));
  ASSERT_EQ(lines.size(), 1u);
  const detect::TextLine& line = lines[0];
  ASSERT_EQ(line.words.size(), 3u);
  EXPECT_EQ(line.words[1].text, "4711");
  const QRectF lineBox = Rect(line.x, line.y, line.width, line.height);
  // The picture's own pixels: the line lies on the ink, not at 1.5 times it.
  EXPECT_GE(lineBox.intersected(ink).width() * lineBox.intersected(ink).height(), 0.9 * ink.width() * ink.height());
  EXPECT_LE(lineBox.width(), ink.width() * 1.1);
  for (const detect::Word& w : line.words) {
    SCOPED_TRACE(w.text);
    std::string spelt;
    float lastLeft = -1;
    const QRectF word = Rect(w.x, w.y, w.width, w.height).adjusted(-1, -1, 1, 1);
    EXPECT_TRUE(lineBox.adjusted(-1, -1, 1, 1).contains(Rect(w.x, w.y, w.width, w.height)));
    for (const detect::Glyph& g : w.glyphs) {
      spelt += g.text;
      EXPECT_TRUE(word.contains(Rect(g.x, g.y, g.width, g.height))) << g.text;
      EXPECT_GT(g.x, lastLeft);
      lastLeft = g.x;
    }
    EXPECT_EQ(spelt, w.text);
  }
}

}  // namespace
