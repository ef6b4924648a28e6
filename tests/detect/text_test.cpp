// Reading text: what the recogniser reads is where the ink is, down to the
// characters, in the picture's own pixels.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <atomic>

#include "detect/Detect.h"
#include "detect/TextPrivate.h"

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

// The share of `ink` under the boxes FindText proposes (those a frame is
// made of), taken together: the frames of one line are merged into one.
double CoveredByFrames(const QRectF& ink, const std::vector<detect::Box>& boxes) {
  QRectF all;
  for (const detect::Box& b : boxes) {
    if (b.confidence < detect::kTextMinConfidence) continue;
    const QRectF r(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
    // Only the boxes on this line.
    if (r.intersects(ink)) all = all.united(r);
  }
  const QRectF under = all.intersected(ink);
  return under.isEmpty() ? 0.0 : under.width() * under.height() / (ink.width() * ink.height());
}

struct Print {
  const char* what;
  QColor background;  // of the block the line lies on
  QColor ink;
  int pixelSize;
  const char* text;
};

// Print a person reads, as screens show it: light on dark and on colour,
// grey on white, small. Each line is found, all of it.
TEST(TextReading, FindsPrintOfEveryContrast) {
  const Print cases[] = {
      {"white on a chat bubble", QColor(0x2b, 0x6c, 0xb0), Qt::white, 17, "password Tr0ub4dor&3horse"},
      {"a token on #333", QColor(0x33, 0x33, 0x33), QColor(0xe5, 0xe7, 0xeb), 13, "ghp_R8kZ2mQx7Vt4Lp9Wn3Yc6Hs1Jd5Fb0"},
      {"a name on a dark title bar", QColor(0x24, 0x29, 0x2f), Qt::white, 15, "Mara Okonkwo"},
      {"muted grey", Qt::white, QColor(0x8a, 0x8f, 0x98), 13, "Routing number 021000021"},
      {"muted grey on a dark card", QColor(0x2a, 0x2a, 0x2a), QColor(0x6b, 0x72, 0x80), 12, "Created 2026-03-02 by oskar.brandt"},
      {"light grey", Qt::white, QColor(0xbb, 0xbb, 0xbb), 14, "Session 9f8a7c2e41b0d3f5"},
  };
  for (const Print& c : cases) {
    SCOPED_TRACE(c.what);
    QImage picture(800, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
      QPainter p(&picture);
      p.fillRect(QRect(30, 20, 700, 70), c.background);
    }
    const QRectF ink = Draw(picture, QString::fromUtf8(c.text), c.pixelSize, c.ink, 50, 62);
    EXPECT_GE(CoveredByFrames(ink, detect::FindText(View(picture))), 0.9);
  }
}

// A dark block elsewhere on the page (a code, a black square) must not
// cost the grey print beside it its frame.
TEST(TextReading, GreyPrintBesideABlackBlock) {
  QImage picture(900, 400, QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    QPainter p(&picture);
    p.fillRect(QRect(600, 60, 210, 210), Qt::black);
  }
  const QRectF lines[] = {
      Draw(picture, QStringLiteral("Phone +44 20 7946 0958"), 13, QColor(0x8a, 0x8f, 0x98), 40, 90),
      Draw(picture, QStringLiteral("Customer no. 5501-3377-19"), 14, QColor(0xbb, 0xbb, 0xbb), 40, 160),
      Draw(picture, QStringLiteral("Support PIN 80417"), 10, QColor(0x99, 0x99, 0x99), 40, 230),
  };
  const std::vector<detect::Box> boxes = detect::FindText(View(picture));
  for (const QRectF& ink : lines) EXPECT_GE(CoveredByFrames(ink, boxes), 0.9) << ink.y();
}

// Lines set tight (line height 1.0): the frame of each line starts at its
// first character, the ones the recogniser is least sure of.
TEST(TextReading, TightLinesFramedFromTheirFirstCharacter) {
  QImage picture(700, 200, QImage::Format_RGB32);
  picture.fill(Qt::white);
  const int size = 15;
  const char* texts[] = {"qgp@yandex-mail.example", "(212) 7946-0958 ext 44", "jqy9Pg!xQp2 is the key"};
  std::vector<QRectF> inks;
  for (int i = 0; i < 3; ++i) inks.push_back(Draw(picture, QString::fromUtf8(texts[i]), size, QColor(34, 34, 34), 30, 60 + i * size));
  const std::vector<detect::Box> boxes = detect::FindText(View(picture));
  for (const QRectF& ink : inks) {
    SCOPED_TRACE(ink.y());
    // The first character's ink, a square at the line's start.
    const QRectF first(ink.left(), ink.top(), ink.height() * 0.5, ink.height());
    EXPECT_GE(CoveredByFrames(first, boxes), 0.9);
    EXPECT_GE(CoveredByFrames(ink, boxes), 0.9);
  }
}

// Glyphs that stand alone, which the sparse page layout drops: a table's
// column letters and row numbers between grid lines, an editor's line
// numbers in dark grey on a dark gutter. Each is framed.
TEST(TextReading, LoneGlyphsInAGridAndAGutter) {
  QImage picture(900, 330, QImage::Format_RGB32);
  picture.fill(Qt::white);
  std::vector<QRectF> lone;
  {
    QPainter p(&picture);
    p.fillRect(QRect(0, 20, 900, 23), QColor(0xf3, 0xf3, 0xf3));
    p.fillRect(QRect(0, 20, 30, 140), QColor(0xf3, 0xf3, 0xf3));
    p.setPen(QColor(0xd4, 0xd4, 0xd4));
    for (int y = 20; y <= 158; y += 23) p.drawLine(0, y, 899, y);
    p.drawLine(30, 20, 30, 158);
    for (int x = 150; x < 900; x += 120) p.drawLine(x, 20, x, 158);
    p.fillRect(QRect(0, 180, 900, 150), QColor(0x28, 0x2c, 0x34));
  }
  const char* const columns[] = {"A", "B", "C", "D", "E", "F"};
  for (int i = 0; i < 6; ++i) lone.push_back(Draw(picture, QString::fromLatin1(columns[i]), 11, QColor(0x66, 0x66, 0x66), 86 + 120 * i, 36));
  for (int r = 0; r < 5; ++r) {
    lone.push_back(Draw(picture, QString::number(r + 2), 11, QColor(0x66, 0x66, 0x66), 11, 59 + 23 * r));
    Draw(picture, QStringLiteral("Ana Sousa %1").arg(4711 + r), 13, QColor(0x22, 0x22, 0x22), 40, 59 + 23 * r);
  }
  const char* const code[] = {"import os", "DB_URL = load()", "TIMEOUT = 30", "def token():", "    return KEY"};
  for (int r = 0; r < 5; ++r) {
    lone.push_back(Draw(picture, QString::number(r + 1), 14, QColor(0x4b, 0x52, 0x63), 14, 205 + 24 * r));
    Draw(picture, QString::fromLatin1(code[r]), 14, QColor(0xab, 0xb2, 0xbf), 60, 205 + 24 * r);
  }
  const std::vector<detect::Box> boxes = detect::FindText(View(picture));
  // A glyph 6 px wide loses a seventh to one column of anti-aliased edge.
  for (const QRectF& ink : lone) EXPECT_GE(CoveredByFrames(ink, boxes), 0.8) << ink.x() << "," << ink.y();
}

// What is no print gets no frame: the edge of a dark title bar that runs
// to the picture's side, the rounded corners of buttons and fields, a
// table's grid. Every frame lies on a line of text.
TEST(TextReading, NoFramesOnEdgesAndCorners) {
  QImage picture(1280, 260, QImage::Format_RGB32);
  picture.fill(QColor(0xf7, 0xf7, 0xf9));
  std::vector<QRectF> lines;
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 1280, 40), QColor(0x2d, 0x37, 0x48));
    p.setPen(QColor(0xe2, 0xe8, 0xf0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(18.5, 58.5, 640, 60), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc5, 0x30, 0x30));
    p.drawRoundedRect(QRectF(700, 70, 120, 36), 8, 8);
    p.setBrush(QColor(0x2f, 0x85, 0x5a));
    p.drawRoundedRect(QRectF(840, 70, 120, 36), 8, 8);
    p.setPen(QColor(0xd4, 0xd4, 0xd4));
    for (int y = 150; y <= 240; y += 30) p.drawLine(18, y, 658, y);
    for (int x = 18; x <= 658; x += 160) p.drawLine(x, 150, x, 240);
  }
  lines.push_back(Draw(picture, QStringLiteral("Member profile · Yuki Tanabe"), 14, Qt::white, 18, 26));
  lines.push_back(Draw(picture, QStringLiteral("yuki.tanabe@example.jp"), 15, QColor(0x1a, 0x20, 0x2c), 40, 94));
  lines.push_back(Draw(picture, QStringLiteral("Delete"), 14, Qt::white, 736, 93));
  lines.push_back(Draw(picture, QStringLiteral("Save"), 14, Qt::white, 882, 93));
  for (int r = 0; r < 3; ++r) lines.push_back(Draw(picture, QStringLiteral("Row %1 of the table").arg(r + 1), 13, QColor(0x22, 0x22, 0x22), 30, 170 + 30 * r));
  for (const detect::Box& b : detect::FindText(View(picture))) {
    if (b.confidence < detect::kTextMinConfidence) continue;
    const QRectF r(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
    bool onText = false;
    for (const QRectF& ink : lines) onText = onText || r.intersects(ink);
    EXPECT_TRUE(onText) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
  for (const QRectF& ink : lines) EXPECT_GE(CoveredByFrames(ink, detect::FindText(View(picture))), 0.9) << ink.y();
}

// A stop asked for while the recogniser reads takes effect at its next
// step: each reading thread reports at most once more, and what was read
// is thrown away. Counted in steps, not in time.
TEST(TextReading, StopsAtTheNextStep) {
  QImage picture(1000, 1600, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 40; y < 1580; y += 30) Draw(picture, QStringLiteral("Invoice 4711 Smith, Storgatan 12, 114 51 Stockholm"), 16, Qt::black, 20, y);
  std::atomic<bool> stop{false};
  std::atomic<int> afterStop{0};
  detect::Control control;
  control.cancel = &stop;
  control.progress = [&](float) {
    if (stop.exchange(true)) ++afterStop;
  };
  EXPECT_TRUE(detect::ReadText(View(picture), control).empty());
  EXPECT_TRUE(stop.load());
  EXPECT_LE(afterStop.load(), 2);
}

// The words kept however unsure the recogniser was: what people hide.
TEST(TextReading, WordsThatLookPrivate) {
  const struct {
    const char* word;
    bool looks;
  } cases[] = {
      {"henrietta.lindqvist@example.se", true}, {"4111111111111111", true}, {"021000021", true},
      {"192.168.10.44", true},                  {"ghp_R8kZ2mQx7Vt4", true},  {"AKIAIOSFODNN7EXAMPLE", true},
      {"9f8a7c2e41b0d3f5a6c7", true},           {"Tr0ub4dor&3horse", true},  {"Invoice", false},
      {"Stockholm", false},                     {"2026", false},             {"Northwind-Guest", false},
      {"e-mail", false},                        {"@", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detect::LooksPrivate(c.word), c.looks) << c.word;
}

}  // namespace
