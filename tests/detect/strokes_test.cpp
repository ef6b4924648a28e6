// Text-like strokes, which the hiding check marks where nothing reads a
// word: rows of letters in either polarity are found; a plain block, a
// lone line and an empty page are none.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "detect/Strokes.h"

namespace {

std::vector<detect::Box> Find(const QImage& image) {
  return detect::FindTextLikeStrokes({image.constBits(), image.width(), image.height(), image.bytesPerLine()});
}

QImage Page() {
  QImage page(600, 200, QImage::Format_RGB32);
  page.fill(Qt::white);
  return page;
}

TEST(Strokes, RowsOfLettersInEitherPolarity) {
  struct Case {
    const char* what;
    QColor ink, paper;
    int px;
  } cases[] = {{"white on a chat bubble", Qt::white, QColor(0x2b, 0x6c, 0xb0), 17},
               {"muted grey on white", QColor(0x8a, 0x8f, 0x98), Qt::white, 12},
               {"light on dark", QColor(0xee, 0xee, 0xee), QColor(0x33, 0x33, 0x33), 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage page = Page();
    QPainter p(&page);
    p.fillRect(QRect(40, 60, 400, 60), c.paper);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(c.px);
    p.setFont(font);
    p.setPen(c.ink);
    p.drawText(60, 100, QStringLiteral("Door code 4711"));
    p.end();
    const QRect ink(60, 100 - c.px, 10 * c.px, c.px);
    bool found = false;
    for (const detect::Box& b : Find(page)) {
      EXPECT_EQ(b.kind, detect::Kind::Strokes);
      found = found || QRectF(b.x, b.y, b.width, b.height).intersects(ink);
    }
    EXPECT_TRUE(found);
  }
}

TEST(Strokes, NoRowWhereNoLettersAre) {
  QImage page = Page();
  EXPECT_TRUE(Find(page).empty());
  QPainter p(&page);
  p.fillRect(QRect(100, 50, 120, 120), Qt::black);  // a block
  p.fillRect(QRect(300, 100, 250, 2), Qt::black);   // a rule
  p.end();
  EXPECT_TRUE(Find(page).empty());
}

}  // namespace
