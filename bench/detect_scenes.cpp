/*
 * Builds in memory the pictures the detectors are measured on, each with a list of where its
 * objects lie. Drawing and labelling happen in one step: the helpers that put a word or a code on
 * the canvas also append its box to the scene, so the labels come from the same numbers as the
 * pixels. Photographed faces take their boxes from a text file or from one fixed rectangle scaled
 * with the portrait. The pictures for the speed measurement go through the same helpers but drop
 * the labels. Nothing is random, so the layout repeats from run to run.
 */
#include "detect_scenes.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextStream>
#include <QTransform>
#include <cmath>

namespace {

const char* const kLatinWords[] = {"Invoice", "Total", "Account", "password", "Smith", "London", "2024-05-17",
                                   "+44 20 7946 0958", "user@example.org", "Meeting", "Street", "42", "ID:",
                                   "Order", "Delivery", "Ticket"};
const char* const kJapaneseWords[] = {"山田太郎", "東京都港区", "電話番号", "お問い合わせ", "会員番号", "請求書",
                                      "住所", "営業時間", "予約確認", "株式会社"};

// Draws `words` on one line from (x, baseline) and labels each word's ink.
double DrawLine(QPainter& p, Scene& scene, const QFont& font, const QStringList& words, double x, double baseline) {
  p.setFont(font);
  const QFontMetricsF fm(font);
  // TextScene sums the same advances and the same 1.2 spaces to size its plate, so a change here
  // has to be made there too.
  const double space = fm.horizontalAdvance(QLatin1Char(' ')) * 1.2;
  for (const QString& w : words) {
    p.drawText(QPointF(x, baseline), w);
    // The tight rectangle is relative to the baseline origin of the word, so it is moved to the
    // place where the word was drawn.
    const QRectF ink = fm.tightBoundingRect(w).translated(x, baseline);
    // pixelSize() is -1 for a font sized in points: callers must have used setPixelSize.
    scene.labels.push_back({detect::Kind::Text, ink, double(font.pixelSize()), true});
    x += fm.horizontalAdvance(w) + space;
  }
  return x;
}

// Takes `count` words in list order, starting at `first` and wrapping round. With the 16 Latin
// words, first 14 and count 4 give "Delivery", "Ticket", "Invoice", "Total". The same arguments
// give the same words, which TextScene relies on when it measures a line and then draws it.
QStringList Pick(bool japanese, int first, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) {
    if (japanese) {
      out << QString::fromUtf8(kJapaneseWords[(first + i) % std::size(kJapaneseWords)]);
    } else {
      out << QString::fromUtf8(kLatinWords[(first + i) % std::size(kLatinWords)]);
    }
  }
  return out;
}

// A file that cannot be read gives a null image; FaceScenes and EmptyScenes test for that.
QImage LoadPhoto(const QString& name) {
  return QImage(DetectDataDir() + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
}

// A photo scaled to fill `size`, as a background.
QImage Background(const QString& name, QSize size) {
  // The aspect ratio is given up so that the result has exactly the asked size, which the fixed
  // coordinates of the callers count on.
  return LoadPhoto(name).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A text scene: lines at each size of `sizes`, on a plain page or on
// plates over a photo.
Scene TextScene(const QString& name, bool japanese, const std::vector<int>& sizes, bool onPhoto) {
  Scene s;
  s.name = name;
  int height = 40;
  for (int px : sizes) height += int(px * 1.6) + 10;
  const QSize size(1920, std::max(400, height));
  s.image = onPhoto ? Background(QStringLiteral("photos/coffee.jpg"), size) : QImage(size, QImage::Format_RGB32);
  if (!onPhoto) s.image.fill(QColor(246, 246, 248));
  QPainter p(&s.image);
  p.setRenderHint(QPainter::TextAntialiasing);
  double y = 30;
  int first = 0;
  for (int px : sizes) {
    QFont font(japanese ? QStringLiteral("Noto Sans CJK JP") : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(px);
    const QFontMetricsF fm(font);
    const double baseline = y + fm.ascent();
    // Guesses a word at 4 font heights wide (4.5 for Japanese) and fits as many as 1500 pixels
    // hold, from 1 to 6. Latin at 10 pixels gives 37, cut to 6; at 72 it gives 5, at 120 it gives
    // 3.
    const int count = std::clamp(int(1500 / (px * (japanese ? 4.5 : 4.0))), 1, 6);
    if (onPhoto) {
      // A sign or caption: a light plate behind the words.
      double width = 0;
      // The plate starts at 30 and the words at 50, so the extra 40 pixels leave a margin of 20 on
      // the left and at least as much after the last word.
      for (const QString& w : Pick(japanese, first, count)) width += fm.horizontalAdvance(w) + fm.horizontalAdvance(QLatin1Char(' ')) * 1.2;
      p.fillRect(QRectF(30, y - px * 0.2, width + 40, fm.height() + px * 0.4), QColor(250, 250, 240, 220));
    }
    p.setPen(onPhoto ? QColor(20, 20, 60) : QColor(30, 30, 30));
    DrawLine(p, s, font, Pick(japanese, first, count), 50, baseline);
    // The next line goes on in the word list where this one stopped, so the sizes do not all show
    // the same words.
    first += count;
    y += fm.height() + px * 0.6 + 10;
  }
  return s;
}

// Draws `format` holding `text`, `module` pixels per module, turned by
// `degrees` about its centre at `centre`, and labels its box.
void DrawCode(QPainter& p, Scene& s, ZXing::BarcodeFormat format, const std::string& text, int module,
              double degrees, QPointF centre) {
  // Margin 0 leaves out the writer's own quiet zone, so the matrix is the code alone; the zone is
  // painted below and stays out of the label.
  const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
  // A linear code needs only one row of modules, which drawImage stretches to the full bar height.
  const bool linear = m.height() <= 1 || (int(format) & int(ZXing::BarcodeFormat::LinearCodes)) != 0;
  const int rows = linear ? 1 : m.height();
  QImage code(m.width(), rows, QImage::Format_RGB32);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < m.width(); ++x) code.setPixel(x, y, m.get(x, y) ? 0xFF000000u : 0xFFFFFFFFu);
  }
  // Bars are 30% of the code's width high, but at least 40 pixels: an EAN-13 of 95 modules at 2
  // pixels is 190 wide and 57 high.
  const double w = m.width() * module, h = linear ? std::max(40.0, w * 0.3) : rows * double(module);
  const double quiet = module * (linear ? 10 : 4);
  QTransform t;
  // The code is drawn around the origin, so the rotation turns it about its own centre before the
  // shift to `centre`.
  t.translate(centre.x(), centre.y());
  t.rotate(degrees);
  // Callers go on drawing with the same painter, so the transform and hints set here must be
  // undone.
  p.save();
  p.setTransform(t);
  // Without smoothing, the enlarged modules keep hard edges instead of blurring into each other.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setRenderHint(QPainter::Antialiasing, degrees != 0);
  p.fillRect(QRectF(-w / 2 - quiet, -h / 2 - quiet, w + 2 * quiet, h + 2 * quiet), Qt::white);
  p.drawImage(QRectF(-w / 2, -h / 2, w, h), code);
  p.restore();
  // The label is the upright rectangle around the turned code: a 100-pixel square at 45 degrees
  // gets a box about 141 pixels on a side. The size stays that of the unturned code.
  s.labels.push_back({detect::Kind::Code, t.mapRect(QRectF(-w / 2, -h / 2, w, h)), std::max(w, h), true});
}

}  // namespace

QString DetectDataDir() {
  // Unset and empty count the same: both fall back to the source tree.
  const QByteArray env = qgetenv("VELMORA_DETECT_DATA");
  return env.isEmpty() ? QStringLiteral(VELMORA_SOURCE_DIR "/tests/data") : QString::fromLocal8Bit(env);
}

std::vector<Scene> TextScenes() {
  // The quality measurement counts words from 14 pixels up; the 10 and 12 pixel ones are still
  // labelled, so a frame on them is not taken for a false one.
  const std::vector<int> sizes = {10, 12, 14, 16, 20, 24, 32, 48, 72, 96, 120};
  return {TextScene(QStringLiteral("text-latin-page"), false, sizes, false),
          TextScene(QStringLiteral("text-japanese-page"), true, sizes, false),
          TextScene(QStringLiteral("text-latin-photo"), false, sizes, true),
          TextScene(QStringLiteral("text-japanese-photo"), true, sizes, true)};
}

std::vector<Scene> CodeScenes() {
  using F = ZXing::BarcodeFormat;
  struct Kind {
    F format;
    const char* text;
  };
  const Kind kinds[] = {{F::QRCode, "https://example.org/ticket/8831-2270"}, {F::DataMatrix, "SN 4711-0815-2201"},
                        {F::Code128, "PARCEL-0042-7781"}, {F::EAN13, "4006381333931"},
                        {F::PDF417, "NAME SMITH JOHN ID 123456789"}, {F::Aztec, "BOARDING PASS 7Q 1234"}};
  std::vector<Scene> scenes;
  const double turns[] = {0, 12, 45, 90, 180};
  for (bool onPhoto : {false, true}) {
    for (int module : {2, 3, 5}) {
      Scene s;
      s.name = QStringLiteral("codes-%1-m%2").arg(onPhoto ? "photo" : "page").arg(module);
      const QSize size(2400, 1800);
      s.image = onPhoto ? Background(QStringLiteral("photos/rocket.jpg"), size) : QImage(size, QImage::Format_RGB32);
      if (!onPhoto) s.image.fill(QColor(240, 240, 235));
      QPainter p(&s.image);
      int i = 0;
      for (const Kind& k : kinds) {
        // Five turns for six kinds: the sixth wraps back to 0 degrees. As `i` restarts in each
        // scene, a kind keeps its turn across module sizes and backgrounds.
        const double turn = turns[i % std::size(turns)];
        // Three columns by two rows: i = 4 lands in column 1, row 1, at (1100, 1320).
        const QPointF centre(300 + (i % 3) * 800, 420 + (i / 3) * 900);
        DrawCode(p, s, k.format, k.text, module, turn, centre);
        ++i;
      }
      scenes.push_back(std::move(s));
    }
  }
  return scenes;
}

std::vector<Scene> FaceScenes() {
  std::vector<Scene> scenes;
  QFile labels(DetectDataDir() + QStringLiteral("/faces/labels.txt"));
  if (labels.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QTextStream in(&labels);
    while (!in.atEnd()) {
      const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
      // Fields are name, pose, x, y, width and height, so names cannot hold spaces. The size test
      // comes first because a blank line has no f[0].
      if (f.size() < 6 || f[0].startsWith(QLatin1Char('#'))) continue;
      Scene s;
      s.name = QStringLiteral("face-") + f[0];
      s.image = LoadPhoto(QStringLiteral("faces/") + f[0]);
      const QRectF box(f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble());
      // Poses other than "frontal" are labelled but not counted in recall; the label still keeps a
      // frame there from being a false one.
      s.labels.push_back({detect::Kind::Face, box, box.height(), f[1] == QLatin1String("frontal")});
      scenes.push_back(std::move(s));
    }
  }
  // The portrait again at face heights from 40 to 400 pixels, over other
  // photos, as a group picture or a street scene would show faces.
  const QImage portrait = LoadPhoto(QStringLiteral("faces/astronaut.jpg"));
  // The face's place in the portrait's own pixels. It belongs to this one picture and must be
  // measured anew if the file changes.
  const QRectF face(178, 78, 95, 102);
  if (portrait.isNull()) return scenes;
  for (const char* back : {"photos/rocket.jpg", "photos/coffee.jpg"}) {
    Scene s;
    s.name = QStringLiteral("faces-over-%1").arg(QString::fromLatin1(back).section(QLatin1Char('/'), 1));
    s.image = Background(QString::fromLatin1(back), QSize(3000, 2000));
    QPainter p(&s.image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = 40, y = 60;
    for (double h : {40.0, 48.0, 60.0, 80.0, 120.0, 200.0, 300.0}) {
      const double k = h / face.height();
      // Starts the second row once a portrait would pass the right margin. Its y is fixed, so a
      // second wrap would land on the first portrait of that row.
      if (x + portrait.width() * k > 2960) {
        x = 40;
        y = 1000;
      }
      const QRectF where(x, y, portrait.width() * k, portrait.height() * k);
      p.drawImage(where, portrait);
      // The face box follows the portrait's scale and offset; its height comes out as exactly `h`,
      // since k is h over 102.
      s.labels.push_back({detect::Kind::Face,
                          QRectF(where.x() + face.x() * k, where.y() + face.y() * k, face.width() * k, h), h, true});
      x += where.width() + 30;
    }
    scenes.push_back(std::move(s));
  }
  // A camera's 24 megapixels: faces from 56 to 160 pixels high over a night
  // sky. Faces are looked for on a copy 1800 pixels long, whose smallest
  // window is 80 of these pixels: the smaller faces are labelled as small,
  // to show which are found, not counted.
  {
    Scene s;
    s.name = QStringLiteral("faces-24mp-over-rocket.jpg");
    s.image = Background(QStringLiteral("photos/rocket.jpg"), QSize(6000, 4000));
    QPainter p(&s.image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = 100;
    for (double h : {56.0, 64.0, 72.0, 80.0, 96.0, 120.0, 160.0}) {
      const double k = h / face.height();
      const QRectF where(x, 1500, portrait.width() * k, portrait.height() * k);
      p.drawImage(where, portrait);
      s.labels.push_back({detect::Kind::Face,
                          QRectF(where.x() + face.x() * k, where.y() + face.y() * k, face.width() * k, h), h, h >= 80});
      x += where.width() + 200;
    }
    scenes.push_back(std::move(s));
  }
  return scenes;
}

std::vector<Scene> EmptyScenes() {
  std::vector<Scene> scenes;
  for (const char* name : {"photos/rocket.jpg", "photos/coffee.jpg", "photos/chelsea.jpg"}) {
    // At a camera's size: what the detectors see of a real photo.
    const QImage photo = LoadPhoto(QString::fromLatin1(name));
    if (photo.isNull()) continue;
    // Four times each side, so 16 times the pixels. With no labels, every frame found here counts
    // as false.
    scenes.push_back({QString::fromLatin1(name), photo.scaled(photo.size() * 4, Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation), {}});
  }
  return scenes;
}

QImage LargePhoto() {
  QImage image = Background(QStringLiteral("photos/rocket.jpg"), QSize(6000, 4000));
  const QImage portrait = LoadPhoto(QStringLiteral("faces/astronaut.jpg"));
  QPainter p(&image);
  for (int i = 0; i < 4; ++i) p.drawImage(QRectF(400 + i * 1300, 1200, 1024, 1024), portrait);
  // The drawing helpers need a scene to label; these labels are thrown away, as only the time is
  // measured.
  Scene unused;
  DrawCode(p, unused, ZXing::BarcodeFormat::QRCode, "https://example.org/photo", 8, 0, QPointF(5200, 3300));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(90);
  p.fillRect(QRect(300, 3000, 2400, 200), QColor(250, 250, 240));
  p.setPen(Qt::black);
  DrawLine(p, unused, font, Pick(false, 0, 4), 340, 3130);
  return image;
}

QImage Screenshot() {
  QImage image(1920, 1080, QImage::Format_RGB32);
  image.fill(QColor(250, 250, 250));
  QPainter p(&image);
  p.fillRect(QRect(0, 0, 1920, 40), QColor(60, 60, 70));
  Scene unused;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(15);
  QFont jp(QStringLiteral("Noto Sans CJK JP"));
  jp.setPixelSize(16);
  for (int row = 0; row < 30; ++row) {
    p.setPen(QColor(30, 30, 30));
    // Every third row is Japanese; the font and the word list test the same remainder and must
    // stay in step. The last baseline is 90 + 29 * 32 = 1018, inside the 1080 rows.
    DrawLine(p, unused, row % 3 ? font : jp, Pick(row % 3 == 0, row, 5), 40, 90 + row * 32);
    DrawLine(p, unused, font, Pick(false, row + 3, 3), 1000, 90 + row * 32);
  }
  // Drawn last, so its white surround covers any words beneath it.
  DrawCode(p, unused, ZXing::BarcodeFormat::QRCode, "https://example.org/screen", 4, 0, QPointF(1700, 900));
  return image;
}
