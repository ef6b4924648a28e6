// Text on photos, measured two ways: the words of photographed signs and
// documents a frame covers, and the text frames laid on outdoor photos that
// hold no text at all (paving, leaves, brick, sky).
//
// The sign and document photos are of two kinds: real ones from Debian's
// sample data, labelled by hand (tests/data/photos/labels.txt), and ones
// made the way real ones arrive: a sign or a page drawn here, with text
// known word by word, put into a real photo in perspective, then the light
// falling off across the scene, the lens's slight blur, sensor noise and a
// camera's JPEG. Part of each is kept aside and never tuned on.
#include "photos.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextStream>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "detect_scenes.h"
#include "view/DetectFrames.h"
#include "view/DetectSearch.h"

namespace {

// Builds scenes from labelled photos, signs drawn here and photos without text, runs the text
// search over each and prints how well its frames fit. PhotoQuality works through the tuned part
// and then the part kept aside. The builders return Scene values whose labels lie in image pixels;
// Measure turns a scene into a Tally, and PhotoQuality sums those. Scenes without labels go the
// same way, so there each frame counts as false. Images are kept in RGB32 because the pixel loops
// treat scan lines as arrays of QRgb.
QImage Load(const QString& name) {
  return QImage(DetectDataDir() + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
}

// The real photos of signs and documents, with the words a person reads in
// them.
std::vector<Scene> LabelledPhotos(bool aside) {
  std::vector<Scene> scenes;
  QFile file(DetectDataDir() + QStringLiteral("/photos/labels.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return scenes;
  QTextStream in(&file);
  while (!in.atEnd()) {
    // A row is split at spaces into part, photo, x, y, width, height and text size; an eighth
    // field must be there but is not read here. Shorter rows and "#" rows are skipped. A part
    // other than "aside" counts as tuned.
    const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 8 || f[0].startsWith(QLatin1Char('#'))) continue;
    if ((f[0] == QLatin1String("aside")) != aside) continue;
    const QString name = (aside ? QStringLiteral("aside/") : QString()) + f[1];
    // Rows of one photo need not stand together: each looks up its scene by name and adds a label
    // to it. The prefix belongs to the scene's name only; the image is loaded without it.
    auto at = std::find_if(scenes.begin(), scenes.end(), [&](const Scene& s) { return s.name == name; });
    if (at == scenes.end()) {
      Scene s;
      s.name = name;
      s.image = Load(QStringLiteral("photos/") + f[1]);
      // A photo that can't be loaded adds no scene, so its later rows come back here, fail again
      // and are dropped too. Its words then count neither as covered nor as missed.
      if (s.image.isNull()) continue;
      s.everyTextSize = true;
      scenes.push_back(std::move(s));
      // push_back may move the vector's storage, which leaves the old iterator invalid, so it is
      // taken afresh before the label is added.
      at = scenes.end() - 1;
    }
    at->labels.push_back({detect::Kind::Text, QRectF(f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble()),
                          f[6].toDouble(), true});
  }
  return scenes;
}

// A sign or a page to photograph: its lines ("# " starts a heading, drawn
// larger and bold), its colours, where its corners fall in the photo (as
// shares of the photo's width and height: top left, top right, bottom
// right, bottom left) and how the camera treats the scene.
struct Sign {
  // Also the seed of the camera's noise, with "aside/" in front for the part kept aside: renaming
  // a sign changes its noise and so may change its figures.
  const char* name;
  bool aside;
  const char* background;
  // The background is stretched to exactly this size, whatever its own proportions, so the corner
  // shares can be multiplied by it directly.
  QSize photo;
  QColor paper, ink;
  int px;  // the body's pixel size on the plate, before the perspective
  QStringList lines;
  QPointF corners[4];
  double light;  // how much darker the far corner is, 0..1
  int blur;      // passes of a 1-2-1 blur
  double noise;  // the sensor noise's standard deviation, in levels
  int quality;   // the camera's JPEG quality
};

// Decides which drawn pieces get a label. "BAKERY & CAFE" gives two labels, as "&" holds no letter
// or digit; "-" and "****" are likewise drawn but not counted as words to cover.
bool IsWord(const QString& w) {
  return std::any_of(w.begin(), w.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Blurs in place, first along rows and then along columns. Needs a 32-bit image. Beyond the edges
// the nearest pixel is repeated, so borders don't darken.
void Blur121(QImage& image) {
  const int w = image.width(), h = image.height();
  // One buffer serves both passes, hence the longer side. It holds the unblurred row or column:
  // without it, each pixel would mix in a left or upper neighbour already blurred.
  std::vector<QRgb> row(size_t(std::max(w, h)));
  const auto mix = [](QRgb a, QRgb b, QRgb c) {
    // The weights add up to 4 and the 2 rounds to nearest: 0, 0, 255 gives 257 / 4 = 64, while a
    // flat colour v gives (4v + 2) / 4 = v and stays as it was.
    return qRgb((qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4, (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4);
  };
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::copy(line, line + w, row.begin());
    for (int x = 0; x < w; ++x) line[x] = mix(row[size_t(std::max(0, x - 1))], row[size_t(x)], row[size_t(std::min(w - 1, x + 1))]);
  }
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) row[size_t(y)] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    for (int y = 0; y < h; ++y) {
      reinterpret_cast<QRgb*>(image.scanLine(y))[x] =
          mix(row[size_t(std::max(0, y - 1))], row[size_t(y)], row[size_t(std::min(h - 1, y + 1))]);
    }
  }
}

// What a camera does to a scene: the light falling off across it by
// `light`, the lens's slight blur, sensor noise and the JPEG.
void Camera(QImage& image, const QString& seed, double light, int blur, double sigma, int quality) {
  // Seeded from the name alone, so a scene gets the same noise on each run of the same build, and
  // two runs can be compared.
  std::mt19937 random(uint32_t(qHash(seed)));
  std::normal_distribution<double> noise(0.0, sigma);
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // Full light at the top left, about 1 - light at the bottom right, falling faster across
      // than down. With light 0.4 the centre gets 1 - 0.4 * 0.5 = 0.8, so a level of 246 becomes
      // 197 before noise.
      const double f = 1.0 - light * (0.7 * x / w + 0.3 * y / h);
      // Noise is drawn for each channel separately, so it is coloured. The clamp keeps a bright or
      // dark level from leaving 0..255 and spilling into another channel.
      const auto level = [&](int v) { return std::clamp(int(std::lround(v * f + noise(random))), 0, 255); };
      line[x] = qRgb(level(qRed(line[x])), level(qGreen(line[x])), level(qBlue(line[x])));
    }
  }
  // The blur comes after the noise and softens it too: one pass brings a deviation of 4 levels
  // down to about 4 * 0.375 = 1.5 inside the image. Changing the blur therefore changes the noise
  // that remains.
  for (int i = 0; i < blur; ++i) Blur121(image);
  QBuffer jpeg;
  jpeg.open(QIODevice::WriteOnly);
  image.save(&jpeg, "JPG", quality);
  image.loadFromData(jpeg.data(), "JPG");
  // The decoder picks its own format, a grey one for instance, while later code expects 32-bit
  // pixels. Width and height come through unchanged, so labels worked out before this step still
  // fit.
  image = image.convertToFormat(QImage::Format_RGB32);
}

// Draws the text flat on a plate, noting each word's box, then sends plate and boxes through one
// transform into the photo. The labels thus follow from the geometry and need no marking by hand.
Scene Photograph(const Sign& sign) {
  Scene s;
  s.name = (sign.aside ? QStringLiteral("aside/") : QString()) + QString::fromLatin1(sign.name);
  s.everyTextSize = true;

  // The plate, with each word's ink.
  struct Ink {
    // In plate pixels, before the perspective.
    QRectF box;
    double px;
  };
  std::vector<Ink> inks;
  const auto fontFor = [&](bool heading) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // Headings are 1.6 times the body size in whole pixels: 40 gives 64, 22 gives 35.
    f.setPixelSize(heading ? sign.px * 8 / 5 : sign.px);
    f.setBold(heading);
    return f;
  };
  // A first pass over the lines measures the plate. Its fonts, its dropping of "# " and its line
  // step of 1.3 heights must match the drawing pass below, or text would run off the plate. An
  // empty line adds height but no words, which makes a paragraph gap.
  double width = 0, height = 0;
  for (const QString& l : sign.lines) {
    const bool heading = l.startsWith(QStringLiteral("# "));
    const QFontMetricsF fm(fontFor(heading));
    width = std::max(width, fm.horizontalAdvance(heading ? l.mid(2) : l));
    height += fm.height() * 1.3;
  }
  const double margin = sign.px * 1.5;
  QImage plate(QSize(int(width + 2 * margin), int(height + 2 * margin)), QImage::Format_RGB32);
  plate.fill(sign.paper);
  {
    // The block ends the painter before the plate is used as a source image.
    QPainter p(&plate);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(sign.ink);
    double y = margin;
    for (const QString& l : sign.lines) {
      const bool heading = l.startsWith(QStringLiteral("# "));
      const QFont font = fontFor(heading);
      p.setFont(font);
      const QFontMetricsF fm(font);
      const double baseline = y + fm.ascent();
      double x = margin;
      for (const QString& w : (heading ? l.mid(2) : l).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        p.drawText(QPointF(x, baseline), w);
        // tightBoundingRect is relative to the text's origin on the baseline, so it moves by the
        // point the word was drawn at. It holds the ink only, not the full line height, so a frame
        // isn't asked to cover empty space above or below a word.
        if (IsWord(w)) inks.push_back({fm.tightBoundingRect(w).translated(x, baseline), double(font.pixelSize())});
        x += fm.horizontalAdvance(w + QLatin1Char(' '));
      }
      y += fm.height() * 1.3;
    }
  }

  // Into the photo, in perspective.
  s.image = Load(QString::fromLatin1(sign.background)).scaled(sign.photo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPolygonF quad;
  // Shares become photo pixels: 0.30, 0.22 in a 2400x1800 photo is the point 720, 396.
  for (const QPointF& c : sign.corners) quad << QPointF(c.x() * sign.photo.width(), c.y() * sign.photo.height());
  // The corners must run in the same order as Sign::corners, or the text would come out turned or
  // mirrored.
  const QPolygonF flat{QPointF(0, 0), QPointF(plate.width(), 0), QPointF(plate.width(), plate.height()),
                       QPointF(0, plate.height())};
  QTransform t;
  if (!QTransform::quadToQuad(flat, quad, t)) std::fprintf(stderr, "%s: no perspective\n", sign.name);
  {
    // This painter too has to end before Camera writes to the image's scan lines and replaces the
    // image.
    QPainter p(&s.image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(t);
    p.drawImage(QPointF(0, 0), plate);
  }
  // The determinant is a factor of area, its root one of length: at 0.25, text of 40 px is
  // labelled 20 px. One value serves the whole plate although perspective shrinks some parts more,
  // so the size is approximate. In this file it is only printed for missed words.
  const double scale = std::sqrt(std::abs(t.determinant()));
  // The label is the upright box around the word's mapped corners, so for a turned word it is
  // larger than the ink, and coverage is measured against that larger box.
  for (const Ink& i : inks) s.labels.push_back({detect::Kind::Text, t.map(QPolygonF(i.box)).boundingRect(), i.px * scale, true});

  Camera(s.image, s.name, sign.light, sign.blur, sign.noise, sign.quality);
  return s;
}

// One row per sign, in the order of Sign's fields. Both parts may use the same name, since
// Photograph puts "aside/" before one of them. Changing a row's text, corners or camera values
// changes the measured task, so figures from before and after can't be compared.
std::vector<Sign> Signs() {
  const QColor white(246, 244, 236), black(24, 24, 28);
  return {
      {"street-sign", false, "photos/leuvenA.jpg", QSize(2400, 1800), QColor(20, 92, 60), QColor(240, 240, 235), 40,
       {QStringLiteral("# Stationsstraat"), QStringLiteral("Rue de la Gare 12-40")},
       {{0.30, 0.22}, {0.62, 0.25}, {0.61, 0.36}, {0.30, 0.34}}, 0.35, 1, 3.0, 88},
      {"notice", false, "faces-empty/building.jpg", QSize(2400, 1660), white, black, 28,
       {QStringLiteral("# NOTICE TO RESIDENTS"), QStringLiteral("Water will be shut off on Tuesday 14 May"),
        QStringLiteral("from 9:00 to 13:00 for repairs."), QStringLiteral("Questions: call 020 7946 0321"),
        QStringLiteral("Building management, Flat 3B")},
       {{0.18, 0.52}, {0.46, 0.55}, {0.45, 0.78}, {0.17, 0.76}}, 0.4, 1, 4.0, 85},
      {"letter", false, "photos/coffee.jpg", QSize(2400, 1600), white, QColor(30, 30, 40), 22,
       {QStringLiteral("Dr. Helen Marsh"), QStringLiteral("14 Orchard Lane, Bristol BS1 4DJ"), QString(),
        QStringLiteral("Account number 4417 2290 1183"), QStringLiteral("Dear Mr Carter,"),
        QStringLiteral("Thank you for your letter of 3 March."),
        QStringLiteral("Your appointment is on Friday at 10:30."), QStringLiteral("Yours sincerely, H. Marsh")},
       {{0.12, 0.14}, {0.60, 0.08}, {0.70, 0.80}, {0.16, 0.88}}, 0.45, 2, 5.0, 82},
      {"shop", false, "photos/leuvenA.jpg", QSize(1800, 1350), QColor(38, 30, 26), QColor(226, 190, 110), 30,
       {QStringLiteral("# BAKERY & CAFE"), QStringLiteral("Open daily 7:00 - 19:00")},
       {{0.05, 0.55}, {0.40, 0.50}, {0.40, 0.62}, {0.05, 0.66}}, 0.3, 1, 3.0, 90},
      {"parking", false, "faces-empty/building.jpg", QSize(1800, 1245), white, QColor(180, 20, 24), 26,
       {QStringLiteral("# NO PARKING"), QStringLiteral("Mon - Fri 8am - 6pm"), QStringLiteral("Tow away zone")},
       {{0.62, 0.60}, {0.80, 0.58}, {0.80, 0.80}, {0.62, 0.80}}, 0.25, 1, 4.0, 85},
      {"receipt", false, "photos/coffee.jpg", QSize(1800, 1200), QColor(236, 234, 228), QColor(90, 90, 96), 20,
       {QStringLiteral("# CORNER CAFE"), QStringLiteral("Latte 3.20"), QStringLiteral("Croissant 2.10"),
        QStringLiteral("TOTAL 5.30"), QStringLiteral("VISA **** 4921"), QStringLiteral("Thank you!")},
       {{0.55, 0.10}, {0.80, 0.14}, {0.76, 0.86}, {0.50, 0.82}}, 0.3, 1, 4.0, 85},
      // Harder: small print, turned, faint, seen steeply.
      {"timetable", false, "faces-empty/building.jpg", QSize(2400, 1660), QColor(232, 228, 214), QColor(70, 70, 80), 16,
       {QStringLiteral("# Bus 42 Central Station"), QStringLiteral("Mon-Fri 06:12 06:42 07:12 07:42"),
        QStringLiteral("Sat 08:15 09:15 10:15"), QStringLiteral("Sun and holidays no service")},
       {{0.55, 0.40}, {0.78, 0.44}, {0.77, 0.58}, {0.55, 0.55}}, 0.35, 2, 4.0, 82},
      {"flyer", false, "photos/leuvenA.jpg", QSize(2400, 1800), QColor(250, 240, 120), QColor(30, 30, 30), 22,
       {QStringLiteral("# LOST CAT"), QStringLiteral("Grey tabby, answers to Miso"), QStringLiteral("Call Anna 0470 12 34 56")},
       {{0.70, 0.30}, {0.86, 0.33}, {0.85, 0.52}, {0.68, 0.50}}, 0.2, 1, 5.0, 80},
      // Kept aside: other photos, other texts, other turns.
      {"street-sign", true, "faces-empty/home.jpg", QSize(2400, 1800), QColor(24, 60, 150), QColor(245, 245, 245), 36,
       {QStringLiteral("# Harbour Road"), QStringLiteral("Exit 24 Kingsbridge")},
       {{0.10, 0.40}, {0.42, 0.36}, {0.42, 0.48}, {0.10, 0.50}}, 0.3, 1, 3.5, 86},
      {"form", true, "photos/rocket.jpg", QSize(2000, 1330), white, QColor(20, 20, 60), 24,
       {QStringLiteral("# Registration"), QStringLiteral("Name: Sarah Lindqvist"),
        QStringLiteral("Date of birth: 12.07.1986"), QStringLiteral("Passport no. X4419027"),
        QStringLiteral("Phone +46 70 123 45 67")},
       {{0.20, 0.15}, {0.62, 0.20}, {0.60, 0.72}, {0.18, 0.68}}, 0.4, 2, 5.0, 83},
      {"menu", true, "photos/chelsea.jpg", QSize(1800, 1200), QColor(34, 40, 36), QColor(235, 235, 225), 30,
       {QStringLiteral("# Soup of the day"), QStringLiteral("Tomato basil 4.50"), QStringLiteral("Lentil 4.20")},
       {{0.50, 0.50}, {0.90, 0.46}, {0.90, 0.80}, {0.52, 0.84}}, 0.3, 1, 4.0, 85},
      {"parcel", true, "faces-empty/stuff.jpg", QSize(1800, 1350), QColor(250, 250, 250), black, 24,
       {QStringLiteral("SHIP TO:"), QStringLiteral("# Marco Rossi"), QStringLiteral("Via Roma 21"),
        QStringLiteral("00184 Roma RM"), QStringLiteral("Tracking 1Z 999 AA1 0123 4567")},
       {{0.30, 0.25}, {0.66, 0.30}, {0.64, 0.70}, {0.28, 0.66}}, 0.35, 1, 4.0, 85},
      {"plaque", true, "faces-empty/home.jpg", QSize(2000, 1500), QColor(120, 96, 60), QColor(230, 210, 160), 18,
       {QStringLiteral("# Old Customs House"), QStringLiteral("Built 1874 by the harbour board"),
        QStringLiteral("Restored 1999")},
       {{0.55, 0.55}, {0.80, 0.52}, {0.80, 0.66}, {0.56, 0.70}}, 0.3, 2, 4.0, 82},
      {"page", true, "photos/coffee.jpg", QSize(2400, 1600), QColor(240, 238, 230), QColor(60, 60, 70), 14,
       {QStringLiteral("Minutes of the meeting held on 4 June"), QStringLiteral("Present: J. Okafor, L. Brandt, M. Silva"),
        QStringLiteral("1. The budget for 2025 was agreed."), QStringLiteral("2. Next meeting: 2 July, room 3.14")},
       {{0.20, 0.25}, {0.55, 0.20}, {0.62, 0.55}, {0.24, 0.62}}, 0.4, 2, 5.0, 80},
  };
}

// Outdoor photos without text: at their own size, and enlarged to a
// camera's size as a phone's photo of the same scene would hold it.
std::vector<Scene> Outdoor(bool aside) {
  const std::vector<const char*> tuned = {"photos/leuvenA.jpg", "faces-empty/building.jpg", "photos/grass.jpg",
                               "photos/gravel.jpg", "photos/rocket.jpg"};
  const std::vector<const char*> kept = {"faces-empty/home.jpg", "photos/brick.jpg", "faces-empty/aero1.jpg",
                              "faces-empty/squirrel_cls.jpg"};
  std::vector<Scene> scenes;
  for (const char* name : aside ? kept : tuned) {
    const QImage photo = Load(QString::fromLatin1(name));
    // A missing photo is left out silently, which also lowers the megapixels the rate is taken
    // over.
    if (photo.isNull()) continue;
    const QString base = (aside ? QStringLiteral("aside/") : QString()) + QString::fromLatin1(name).section(QLatin1Char('/'), -1);
    // The empty list means no labels: each frame Measure finds here is a false one.
    scenes.push_back({base, photo, {}, true});
    // Enlarged, the photo is smoother than a camera's: it gets a camera's
    // noise and JPEG again.
    Scene large{base + QStringLiteral("-x3"),
                photo.scaled(photo.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {}, true};
    // No falling light and no blur, just noise of 3 levels and the JPEG. Tripling the sides makes
    // nine times the pixels, so these copies weigh more in the rate per megapixel than the
    // originals.
    Camera(large.image, large.name, 0.0, 0, 3.0, 88);
    scenes.push_back(std::move(large));
  }
  // And one at the size of the speed measurement's photo, 24 MP.
  const QImage large = Load(QString::fromLatin1(aside ? "faces-empty/home.jpg" : "photos/rocket.jpg"));
  if (!large.isNull()) {
    // 6000 x 4000 is exactly 24 MP whatever the photo's proportions. At 4 bytes a pixel each such
    // image takes 96 MB.
    Scene s{(aside ? QStringLiteral("aside/") : QString()) + QStringLiteral("24mp"),
            large.scaled(QSize(6000, 4000), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {}, true};
    // Enlarged smooth, without noise: much of it looks as flat as a screen.
    scenes.push_back({s.name + QStringLiteral("-smooth"), s.image, {}, true});
    Camera(s.image, s.name, 0.0, 0, 3.0, 88);
    scenes.push_back(std::move(s));
  }
  return scenes;
}

// Rectangles that don't meet intersect in an empty one and give 0, so "Area > 0" below means a
// real overlap, not a shared edge.
double Area(const QRectF& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

// The result of one scene, and also the running sum over a part. A word is one label, and a frame
// may cover several, so words and frames don't add up to each other.
struct Tally {
  int words = 0, covered = 0, falseFrames = 0;
  double megapixels = 0;
  qint64 ms = 0;
};

// Searches one scene, turns the boxes found into frames and compares those with the labels. With
// `misses` it prints each failure, with `words` each word read, and with a `saveDir` it saves a
// marked picture.
Tally Measure(const Scene& scene, bool misses, bool words, const QString& saveDir) {
  const QImage& image = scene.image;
  // The view only points at the image's pixels, so the scene must stay alive and unchanged while
  // it is in use.
  const detect::PictureView view{image.constBits(), image.width(), image.height(), image.bytesPerLine()};
  QElapsedTimer timer;
  timer.start();
  const std::vector<detect::Box> boxes = CDetectSearch::Search(view, kFindText, nullptr, {});
  Tally t;
  // Taken right after the search, so the time leaves out building frames, comparing, the extra
  // reading and saving.
  t.ms = timer.elapsed();
  t.megapixels = image.width() * double(image.height()) / 1e6;
  std::vector<QRectF> frames;
  for (const BlurFrame& f : ProposeFrames(boxes, image.width(), image.height(), {}).frames) {
    // Frames are placed from the image's centre, labels from its top left. In a 2400x1800 image a
    // frame at -1200, -900 moves to 0, 0.
    frames.emplace_back(f.x + image.width() / 2, f.y + image.height() / 2, f.width, f.height);
  }
  for (const SceneLabel& label : scene.labels) {
    const QRectF seen = label.box.intersected(QRectF(image.rect()));
    // One frame alone has to cover 90% of the word: for a 100x20 label, 1800 of 2000 square
    // pixels. Two frames with half each don't count. Only the part of the label inside the image
    // is asked for.
    const bool hit = std::any_of(frames.begin(), frames.end(),
                                 [&](const QRectF& r) { return Area(r.intersected(seen)) >= 0.9 * Area(seen); });
    ++t.words;
    t.covered += hit;
    if (!hit && misses) {
      std::printf("  missed %.0f px at %.0f,%.0f %.0fx%.0f\n", label.size, label.box.x(), label.box.y(),
                  label.box.width(), label.box.height());
    }
  }
  for (const QRectF& r : frames) {
    // Any overlap with a label keeps a frame from being false, however far it reaches beyond. A
    // frame over half a word is therefore neither a hit nor a false frame.
    const bool onWord = std::any_of(scene.labels.begin(), scene.labels.end(),
                                    [&](const SceneLabel& l) { return Area(r.intersected(l.box)) > 0; });
    t.falseFrames += !onWord;
    if (!onWord && misses) std::printf("  false frame at %.0f,%.0f %.0fx%.0f\n", r.x(), r.y(), r.width(), r.height());
  }
  if (words) {
    // What the recogniser read, on a labelled word or off: each word, its confidence and
    // whether it stands as a row of glyphs.
    for (const detect::TextLine& line : detect::ReadText(view)) {
      for (const detect::Word& w : line.words) {
        const QRectF r(w.x, w.y, w.width, w.height);
        const bool onWord = std::any_of(scene.labels.begin(), scene.labels.end(),
                                        [&](const SceneLabel& l) { return Area(r.intersected(l.box)) > 0; });
        std::printf("  read %s %.2f %s %4.0f,%4.0f %3.0fx%3.0f \"%s\"\n", onWord ? "word " : "other", w.confidence,
                    w.strokes ? "glyphs" : "no-row", r.x(), r.y(), r.width(), r.height(), w.text.c_str());
      }
    }
  }
  if (!saveDir.isEmpty()) {
    // Drawn on a copy, so the scene's own pixels stay unmarked. Labels are green, frames blue.
    QImage shown = image.copy();
    QPainter p(&shown);
    p.setPen(QPen(Qt::green, 1));
    for (const SceneLabel& l : scene.labels) p.drawRect(l.box);
    p.setPen(QPen(Qt::blue, 2));
    for (const QRectF& r : frames) p.drawRect(r);
    QDir().mkpath(saveDir);
    // The slash in "aside/menu" would name a subfolder, so the file becomes "aside-menu.png".
    shown.save(saveDir + QLatin1Char('/') + QString(scene.name).replace(QLatin1Char('/'), QLatin1Char('-')) +
               QStringLiteral(".png"));
  }
  return t;
}

}  // namespace

int PhotoQuality(const QStringList& args) {
  // indexOf gives -1 for a missing option, and an option at index 0 is not taken either. The
  // argument after it is its value, even if that is another option; with nothing after it the
  // value stays empty.
  const int at = int(args.indexOf(QStringLiteral("--save")));
  const QString saveDir = at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
  const int only = int(args.indexOf(QStringLiteral("--only")));
  // A case-sensitive part of the scene's name: "street-sign" picks that sign in both parts,
  // "aside/" only scenes kept aside. An empty filter is contained in each name and so lets all
  // through.
  const QString filter = only > 0 && only + 1 < args.size() ? args[only + 1] : QString();
  const bool misses = args.contains(QStringLiteral("--misses"));
  // `--words`: every word read, on a labelled word or off (a second reading).
  const bool readWords = args.contains(QStringLiteral("--words"));
  // Line by line even into a pipe or file, so that progress shows during a long run. It has to
  // come before the first output to stdout.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  for (bool aside : {false, true}) {
    std::vector<Scene> signs = LabelledPhotos(aside);
    for (const Sign& s : Signs()) {
      if (s.aside == aside) signs.push_back(Photograph(s));
    }
    const char* part = aside ? "aside" : "tuned";
    Tally words;
    for (const Scene& scene : signs) {
      // The filter applies after the scenes are built, so it saves the measuring but not the
      // drawing and loading.
      if (!scene.name.contains(filter)) continue;
      const Tally t = Measure(scene, misses, readWords, saveDir);
      std::printf("%-28s %5.1f MP %6lld ms  words %d/%d  (%d false frames)\n", qPrintable(scene.name), t.megapixels,
                  static_cast<long long>(t.ms), t.covered, t.words, t.falseFrames);
      words.words += t.words;
      words.covered += t.covered;
      words.falseFrames += t.falseFrames;
      words.megapixels += t.megapixels;
      words.ms += t.ms;
    }
    // Kept apart from the signs' tally, so that false frames on photos with text don't enter the
    // rate per megapixel. Words aren't summed, as these scenes have no labels.
    Tally outdoor;
    for (const Scene& scene : Outdoor(aside)) {
      if (!scene.name.contains(filter)) continue;
      const Tally t = Measure(scene, misses, readWords, saveDir);
      std::printf("%-28s %5.1f MP %6lld ms  %d false frames\n", qPrintable(scene.name), t.megapixels,
                  static_cast<long long>(t.ms), t.falseFrames);
      outdoor.falseFrames += t.falseFrames;
      outdoor.megapixels += t.megapixels;
      outdoor.ms += t.ms;
    }
    // If the filter leaves no words, the share prints as 0.000 instead of dividing by zero; the
    // same goes for the megapixels below.
    std::printf("photos %s signs and documents: words covered %d/%d = %.3f   (%d false frames over %.1f MP)   text %lld ms\n",
                part, words.covered, words.words, words.words ? double(words.covered) / words.words : 0.0,
                words.falseFrames, words.megapixels, static_cast<long long>(words.ms));
    std::printf("photos %s outdoor without text: false text frames %d over %.1f MP = %.2f per MP   text %lld ms\n",
                part, outdoor.falseFrames, outdoor.megapixels,
                outdoor.megapixels > 0 ? outdoor.falseFrames / outdoor.megapixels : 0.0,
                static_cast<long long>(outdoor.ms));
  }
  // Returns 0 however poor the figures are: the result is in the printed lines, not in the return
  // value.
  return 0;
}
