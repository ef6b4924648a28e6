// How the text reader uses its engines: Japanese lines among Latin ones are
// read as Japanese, and a stop does not wait for a step of the recogniser
// that cannot be stopped.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "detect/Detect.h"

namespace {

detect::PictureView View(const QImage& picture) {
  return detect::PictureView{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
}

void Draw(QImage& picture, const QString& text, const QString& family, int pixelSize, int left, int baseline) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  QPainter p(&picture);
  p.setFont(font);
  p.setPen(QColor(30, 30, 30));
  p.drawText(QPointF(left, baseline), text);
}

// What was read on the lines through height `y`, the words run together:
// Japanese print has no blanks, and where the reader splits it into words
// is its own affair.
std::string ReadNear(const std::vector<detect::TextLine>& lines, float y) {
  std::string text;
  for (const detect::TextLine& l : lines) {
    if (l.y > y || l.y + l.height < y) continue;
    for (const detect::Word& w : l.words) text += w.text;
  }
  return text;
}

// A screen of Latin lines with Japanese lines between them, as a Japanese
// interface shows a mail: each Japanese line is read as Japanese (a reading
// in Latin alone turns it into capitals such as "SREBS"), each Latin line
// as Latin.
TEST(TextReader, JapaneseLinesAmongLatinOnesReadAsJapanese) {
  QImage picture(900, 330, QImage::Format_RGB32);
  picture.fill(QColor(250, 250, 250));
  const QString latin = QStringLiteral("DejaVu Sans"), japanese = QStringLiteral("Noto Sans CJK JP");
  Draw(picture, QStringLiteral("Invoice 4711 for Smith London"), latin, 16, 30, 50);
  Draw(picture, QString::fromUtf8("電話番号 お問い合わせ 会員番号"), japanese, 16, 30, 100);
  Draw(picture, QStringLiteral("Meeting Street 42 Delivery Ticket"), latin, 16, 30, 150);
  Draw(picture, QString::fromUtf8("東京都港区 山田太郎 請求書"), japanese, 16, 30, 200);
  Draw(picture, QStringLiteral("Account password Total"), latin, 16, 30, 250);
  const std::vector<detect::TextLine> lines = detect::ReadText(View(picture));
  EXPECT_NE(ReadNear(lines, 45).find("Invoice"), std::string::npos) << ReadNear(lines, 45);
  EXPECT_NE(ReadNear(lines, 95).find("電話番号"), std::string::npos) << ReadNear(lines, 95);
  EXPECT_NE(ReadNear(lines, 145).find("Street"), std::string::npos) << ReadNear(lines, 145);
  EXPECT_NE(ReadNear(lines, 195).find("山田太郎"), std::string::npos) << ReadNear(lines, 195);
  EXPECT_NE(ReadNear(lines, 245).find("password"), std::string::npos) << ReadNear(lines, 245);
}

#ifdef VELMORA_SEARCH_HOLD
// Readings held open until released; once released, every reading passes.
struct Held {
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  bool released = false;
};

// A stop asked while the recogniser is inside a step that looks at no stop
// request (its page layout, held open here for as long as the test likes)
// ends the reading at once: the search does not wait for that step, which
// ends on its own later.
TEST(TextReader, StopDoesNotWaitForTheRecogniser) {
  auto held = std::make_shared<Held>();
  detect::holdTextReading = [held] {
    std::unique_lock<std::mutex> hold(held->lock);
    ++held->entered;
    held->changed.notify_all();
    held->changed.wait(hold, [&] { return held->released; });
  };
  QImage picture(800, 200, QImage::Format_RGB32);
  picture.fill(Qt::white);
  Draw(picture, QStringLiteral("Invoice 4711 Smith, Storgatan 12"), QStringLiteral("DejaVu Sans"), 18, 20, 80);
  std::atomic<bool> stop{false};
  detect::Control control;
  control.cancel = &stop;
  auto reading = std::async(std::launch::async, [&] { return detect::ReadText(View(picture), control); });
  {
    std::unique_lock<std::mutex> hold(held->lock);
    held->changed.wait(hold, [&] { return held->entered > 0; });
  }
  stop.store(true);
  // Generous, for a slow machine: a reader that waited for the held step
  // would never return before the release below.
  const bool returned = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> hold(held->lock);
    held->released = true;
  }
  held->changed.notify_all();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(reading.get().empty());
  // The reading let go ends on its own; the engine then reads again.
  stop.store(false);
  const std::vector<detect::TextLine> again = detect::ReadText(View(picture));
  EXPECT_NE(ReadNear(again, 75).find("Invoice"), std::string::npos) << ReadNear(again, 75);
}
#endif

}  // namespace
