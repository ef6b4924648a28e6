/*
 * Measures how well and how fast a face search works, on pictures whose faces are known and on
 * pictures without any. The command line first fills in a detect::FaceSearch; then either the stop
 * timing, the speed timing or the scored run takes place. In the scored run the scenes are built
 * in memory, from labelled photos and from head crops drawn onto other photos, and each is
 * searched. The boxes found become frames through ProposeFrames, and the ellipses of these frames
 * are compared with the stored outlines. Counts gather in arrays indexed by part: 0 tuned, 1 kept
 * aside, 2 both together.
 */
#include "face_quality.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <sys/resource.h>

#include "detect/FaceSearch.h"
#include "detect_scenes.h"
#include "view/DetectFrames.h"

#include <dlib/image_processing/frontal_face_detector.h>

namespace {

// A face the detector should frame: its brow-to-chin box, turned by
// `turn` degrees about its centre, in the picture's pixels.
struct Truth {
  // A polygon, since a turned box no longer lies along the axes. Covered samples points inside it,
  // while the test for false frames looks only at its bounding rectangle.
  QPolygonF outline;
  QString pose;  // frontal, three-quarter, profile
  // Kept apart from the outline so that a turn does not move a face into another size class: a
  // square face of 64 pixels turned by 30° spans about 87 rows, yet it still counts under 40-79.
  double size = 0;  // the box's height before the turn
  int turn = 0;
  // When false, the face is left out of the recall figures but stays in the scene, so a frame that
  // touches it is not counted as false.
  bool counted = true;  // a face seen from behind is no target
};

struct FaceScene {
  QString name;
  QImage image;
  std::vector<Truth> faces;
  bool aside = false;  // kept aside: never looked at while tuning
};

// A face crop to draw: the photo, the face's box in it, its pose, and
// whether its scenes belong to the part kept aside.
struct Source {
  const char* file;
  QRectF face;
  const char* pose;
  bool aside;
};

// Boxes are in the pixels of the photo file. Each source that loads gives two scenes, a crowd of
// 60 faces and a sheet of 20 turned ones, so a new entry here adds 80 faces to the totals under
// its pose.
const Source kSources[] = {
    {"faces/astronaut.jpg", QRectF(178, 78, 95, 102), "frontal", false},
    {"faces/camera.png", QRectF(180, 128, 75, 70), "profile", false},
    {"faces/basketball1.png", QRectF(69, 104, 35, 30), "three-quarter", false},
    {"faces/messi5.jpg", QRectF(221, 94, 36, 36), "frontal", true},
    {"faces/basketball2.jpg", QRectF(71, 97, 34, 38), "three-quarter", true},
};

// Qt applies the step added last first: the box's centre moves to the origin, the turn happens
// there, and the centre moves back. Another order would swing the box about the picture's corner.
QPolygonF Turned(const QRectF& box, double degrees) {
  QTransform t;
  t.translate(box.center().x(), box.center().y());
  t.rotate(-degrees);  // counter-clockwise on screen, as the detector counts
  t.translate(-box.center().x(), -box.center().y());
  return t.map(QPolygonF(box));
}

// The head around the face, its edge faded out, as one face of a crowd.
QImage HeadCrop(const QImage& photo, const QRectF& face, QRectF& faceInCrop) {
  // The margins are shares of the face box, wider above than below. For a face of 95 x 102 they
  // give a head of 180.5 x 188.7 before the cut to the photo's bounds, which keeps the crop from
  // taking in empty pixels.
  const QRectF head = face.adjusted(-face.width() * 0.45, -face.height() * 0.5, face.width() * 0.45,
                                    face.height() * 0.35).intersected(QRectF(photo.rect()));
  QImage crop = photo.copy(head.toAlignedRect()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The offset must come from the same rounded rectangle the pixels were copied from. For the box
  // at 178,78 the head starts at 135.25,27, the copy at 135,27, and the face therefore lies at
  // 43,51 in the crop.
  faceInCrop = face.translated(-head.toAlignedRect().topLeft());
  // Opaque inside an ellipse of 0.8 of the crop, fading out to its edge.
  for (int y = 0; y < crop.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(crop.scanLine(y));
    for (int x = 0; x < crop.width(); ++x) {
      const double dx = (x + 0.5 - crop.width() / 2.0) / (crop.width() / 2.0);
      const double dy = (y + 0.5 - crop.height() / 2.0) / (crop.height() / 2.0);
      const double r = std::sqrt(dx * dx + dy * dy);
      // The distance r is 1 where the ellipse touches the crop's edge. At r = 0.8 the pixel is
      // fully opaque, at 0.9 half, at 1 gone; the corners, with r near 1.4, are held at 0 by the
      // clamp.
      const double a = std::clamp((1.0 - r) / 0.2, 0.0, 1.0);
      const QRgb c = row[x];
      // The format is premultiplied, so the colours have to shrink by the same factor as the
      // alpha. With the alpha alone lowered, the faded rim would be drawn too bright.
      row[x] = qRgba(int(qRed(c) * a), int(qGreen(c) * a), int(qBlue(c) * a), int(255 * a));
    }
  }
  return crop;
}

// Draws `crop` with its face `size` pixels high, centred at `at`, turned,
// mirrored, darkened (shadow 0..1), and labels it.
void DrawFace(QPainter& p, FaceScene& s, const QImage& crop, const QRectF& faceInCrop, const char* pose, QPointF at,
              double size, int turn, bool mirror, double shadow) {
  // The scale follows the face's height, not the crop's, so `size` means the same for every
  // source. A face 102 pixels high drawn at 40 gives about 0.39, and a width of 95 becomes about
  // 37.
  const double k = size / faceInCrop.height();
  QImage c = mirror ? crop.mirrored(true, false) : crop;
  QRectF f = faceInCrop;
  // After mirroring, the gap right of the face becomes the gap left of it: in a crop 100 wide, a
  // face from 20 to 50 then starts at 50. Without this the label would sit beside an off-centre
  // face.
  if (mirror) f.moveLeft(crop.width() - faceInCrop.right());
  if (shadow > 0) {
    QPainter d(&c);
    // This mode darkens only where the crop already has alpha, so the faded rim stays see-through
    // and no dark rectangle shows around the head. Painting also detaches `c`, so the caller's
    // crop stays unshaded for the next face.
    d.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    d.fillRect(c.rect(), QColor(0, 0, 0, int(255 * shadow)));
  }
  // Read from the last step up: the face's centre goes to the origin, is scaled, turned, and set
  // down at `at`. The label below turns its box about the same point by the same angle, so the two
  // must change together.
  QTransform t;
  t.translate(at.x(), at.y());
  t.rotate(-turn);
  t.scale(k, k);
  t.translate(-f.center().x(), -f.center().y());
  p.save();
  p.setTransform(t);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(0, 0, c);
  p.restore();
  const QRectF box(at.x() - f.width() * k / 2, at.y() - size / 2, f.width() * k, size);
  s.faces.push_back({Turned(box, turn), QString::fromLatin1(pose), size, turn, true});
}

// Stretches the photo to exactly `size`, whatever its proportions, because the scenes below place
// their faces at fixed pixel positions that rely on those dimensions.
QImage Scaled(const QString& name, QSize size) {
  return QImage(DetectDataDir() + QLatin1Char('/') + name)
      .convertToFormat(QImage::Format_RGB32)
      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::vector<FaceScene> Scenes() {
  std::vector<FaceScene> scenes;
  // The photos labelled by hand, as they are.
  QFile labels(DetectDataDir() + QStringLiteral("/faces/poses.txt"));
  if (labels.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QTextStream in(&labels);
    std::map<QString, FaceScene> byFile;
    while (!in.atEnd()) {
      const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
      // A line holds file, pose, left, top, width and height, then an optional flag, parted by
      // spaces; file names therefore can't contain spaces. Shorter lines and those starting with #
      // are passed over.
      if (f.size() < 6 || f[0].startsWith(QLatin1Char('#'))) continue;
      const QString flag = f.size() > 6 ? f[6] : QString();
      FaceScene& s = byFile[f[0]];
      if (s.image.isNull()) {
        s.name = QStringLiteral("photo-") + f[0];
        s.image = QImage(DetectDataDir() + QStringLiteral("/faces/") + f[0]).convertToFormat(QImage::Format_RGB32);
        // Read only while the photo is being loaded, so the flag has to stand on that photo's
        // first line to set the whole scene aside. The flag for a face seen from behind is instead
        // read on every line.
        s.aside = flag == QLatin1String("aside");
      }
      const QRectF box(f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble());
      s.faces.push_back({QPolygonF(box), f[1], box.height(), 0, flag != QLatin1String("behind")});
    }
    for (auto& [file, s] : byFile) scenes.push_back(std::move(s));
  }
  // The fixed seed gives the same crowds on each run, which makes figures comparable. One sequence
  // serves all sources in turn, so adding, dropping or reordering a source moves the faces in the
  // crowds after it.
  QRandomGenerator random(28);
  for (const Source& src : kSources) {
    const QImage photo = QImage(DetectDataDir() + QLatin1Char('/') + QLatin1String(src.file))
                             .convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) continue;
    QRectF faceInCrop;
    const QImage crop = HeadCrop(photo, src.face, faceInCrop);
    const QString stem = QString::fromLatin1(src.file).section(QLatin1Char('/'), 1).section(QLatin1Char('.'), 0, 0);
    // The background follows the split too: the photo under the faces kept aside is also the one
    // kept aside in Empty(), so tuning on one part does not meet the other's backdrop.
    const QString back = src.aside ? QStringLiteral("photos/chelsea.jpg") : QStringLiteral("photos/coffee.jpg");
    // A crowd of small faces, some in shadow, some looking the other way,
    // on a 12-megapixel photo.
    {
      FaceScene s{QStringLiteral("crowd-small-") + stem, Scaled(back, QSize(4000, 3000)), {}, src.aside};
      QPainter p(&s.image);
      int i = 0;
      for (double size : {24.0, 28.0, 32.0, 36.0, 40.0}) {
        for (int col = 0; col < 12; ++col, ++i) {
          // Columns are 300 pixels apart and rows 600, each face shifted by 0 to 59. The row for
          // size 24 starts at y = 250, that for 40 at 2650; the furthest centre, 3559,2709, is
          // still well inside 4000 x 3000.
          const QPointF at(200 + col * 300 + random.bounded(60), 250 + (size - 24) / 4 * 600 + random.bounded(60));
          // Odd columns are mirrored, and every third one from 0 is half darkened. Of the twelve,
          // columns 0, 3, 6 and 9 are in shadow, and 3 and 9 are mirrored as well, so each size
          // gets every mixture.
          DrawFace(p, s, crop, faceInCrop, src.pose, at, size, 0, col % 2, col % 3 == 0 ? 0.5 : 0.0);
        }
      }
      scenes.push_back(std::move(s));
    }
    // Faces from 40 to 400 pixels, upright and turned by 15° and 30° either
    // way, on a 6-megapixel photo.
    {
      FaceScene s{QStringLiteral("turned-") + stem, Scaled(back, QSize(3000, 2000)), {}, src.aside};
      QPainter p(&s.image);
      const int turns[] = {0, 15, -15, 30, -30};
      double x = 120;
      for (double size : {40.0, 64.0, 100.0, 160.0}) {
        for (int j = 0; j < 5; ++j) {
          DrawFace(p, s, crop, faceInCrop, src.pose, QPointF(x, 150 + j * 380), size, turns[j], false, 0.0);
        }
        // A head crop is at most 1.9 times as wide as its face, and the step leaves room for that
        // plus a gap. With these sizes the floor of 200 always wins, which puts the columns at x =
        // 120, 380, 640 and 900.
        x += std::max(size * 1.9, 200.0) + 60;
      }
      scenes.push_back(std::move(s));
    }
  }
  return scenes;
}

// Photos with no face: the three of the detectors' set at a camera's size,
// and the ten of tests/data/faces-empty.
std::vector<FaceScene> Empty() {
  std::vector<FaceScene> scenes;
  const auto add = [&](const QString& name, bool aside) {
    const QImage photo = QImage(DetectDataDir() + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) return;
    // Four times each side means sixteen times the pixels, and all of them enter the area that
    // false frames are divided by. The list of faces stays empty, so any frame found here counts
    // as false.
    scenes.push_back({name, photo.scaled(photo.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {}, aside});
  };
  for (const char* n : {"photos/rocket.jpg", "photos/coffee.jpg"}) add(QString::fromLatin1(n), false);
  add(QStringLiteral("photos/chelsea.jpg"), true);
  const QStringList files = QDir(DetectDataDir() + QStringLiteral("/faces-empty")).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
  // The files come sorted by name, and every second one is kept aside. A file added in the middle
  // of the order therefore moves those after it to the other part.
  for (int i = 0; i < files.size(); ++i) add(QStringLiteral("faces-empty/") + files[i], i % 2 == 1);
  return scenes;
}

// The share of `face` inside the frames' ellipses, on a grid of points.
double Covered(const QPolygonF& face, const std::vector<QRectF>& ellipses) {
  // Samples the centres of a 20 x 20 grid over the bounding box and keeps those inside the
  // outline; for an upright face that is all 400, so a share of 0.9 needs 360. A point in several
  // ellipses counts once, and without ellipses the result is 0.
  const QRectF b = face.boundingRect();
  int in = 0, all = 0;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      const QPointF pt(b.left() + (i + 0.5) * b.width() / 20, b.top() + (j + 0.5) * b.height() / 20);
      if (!face.containsPoint(pt, Qt::OddEvenFill)) continue;
      ++all;
      for (const QRectF& e : ellipses) {
        const double dx = (pt.x() - e.center().x()) / (e.width() / 2), dy = (pt.y() - e.center().y()) / (e.height() / 2);
        if (dx * dx + dy * dy <= 1) {
          ++in;
          break;
        }
      }
    }
  }
  return all ? double(in) / all : 0.0;
}

struct Count {
  int found = 0, all = 0;
};

// Each bound belongs to the class above it: 39.5 is still 32-39, and 40 is 40-79. Anything under
// 24 also falls into the first class.
QString SizeClass(double size) {
  return size < 32 ? QStringLiteral("24-31") : size < 40 ? QStringLiteral("32-39") : size < 80 ? QStringLiteral("40-79")
                                                                                               : QStringLiteral("80+");
}

// dlib's HOG detector (frontal, turned a little, and looking left or right)
// on a grey copy; it finds faces of 80 pixels and more, so the copy is
// enlarged `upsample` times.
std::vector<detect::Box> DlibHog(const QImage& image, double upsample, int longSide) {
  static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  const int longest = std::max(image.width(), image.height());
  double k = upsample;
  // Caps the longer side of the copy. A picture 3000 wide enlarged twice would reach 6000; with a
  // limit of 4000 the factor drops to about 1.33.
  if (longest * k > longSide) k = double(longSide) / longest;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8)
                          .scaled(image.size() * k, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  dlib::array2d<unsigned char> img(grey.height(), grey.width());
  // Copied row by row because QImage pads its lines to multiples of four bytes, which the dlib
  // array need not match.
  for (int y = 0; y < grey.height(); ++y) std::memcpy(&img[y][0], grey.constScanLine(y), size_t(grey.width()));
  std::vector<dlib::rect_detection> found;
  detector(img, found, 0.0);
  std::vector<detect::Box> boxes;
  for (const auto& d : found) {
    detect::Box b;
    b.kind = detect::Kind::Face;
    // dlib's box runs from brow to below the lips, a little wider than
    // the cascades' one.
    b.x = float(d.rect.left());
    b.y = float(d.rect.top());
    b.width = float(d.rect.width());
    b.height = float(d.rect.height());
    // The box stays in the pixels of the scaled copy, and the factor travels with it.
    b.scale = float(k);
    // The logistic curve brings dlib's open-ended score into 0 to 1: a score of 0 becomes 0.5, and
    // 2 becomes about 0.88.
    b.confidence = float(1.0 / (1.0 + std::exp(-d.detection_confidence)));
    boxes.push_back(b);
  }
  return boxes;
}

// The processor time this process has used, all threads, in milliseconds.
double CpuMs() {
  // User and system time added up since the process started, so only the difference between two
  // calls says anything about a search.
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// Returns the argument after the first `name`, as it stands. Without the name, or with it as the
// last argument, the fallback comes back; index 0 is skipped as the program's own name.
QString Arg(const QStringList& args, const char* name, const QString& fallback = {}) {
  const int at = int(args.indexOf(QLatin1String(name)));
  return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

}  // namespace

int FaceQuality(const QStringList& args) {
  // The search tried: FindFaces's own unless these say otherwise.
  detect::FaceSearch how;
  // Each default passes through text and back, so an option not given leaves its field as it was,
  // to the six significant digits QString::number writes for a fraction. Text that is no number
  // becomes 0.
  how.longSide = Arg(args, "--long", QString::number(how.longSide)).toInt();
  how.minFace = Arg(args, "--min", QString::number(how.minFace)).toInt();
  how.frontal = Arg(args, "--frontal", QString::fromStdString(how.frontal)).toStdString();
  how.neighbours = Arg(args, "--neighbours", QString::number(how.neighbours)).toInt();
  how.step = Arg(args, "--step", QString::number(how.step)).toDouble();
  if (args.contains(QStringLiteral("--turns"))) {
    // The list given replaces the default one: `--turns 15,-15` leaves exactly two turns, and
    // `--turns` as the last argument leaves none.
    how.turns.clear();
    for (const QString& t : Arg(args, "--turns").split(QLatin1Char(','), Qt::SkipEmptyParts)) how.turns.push_back(t.toDouble());
  }
  if (args.contains(QStringLiteral("--no-profile"))) how.profile = false;
  if (args.contains(QStringLiteral("--profile-turns"))) how.profileTurns.clear();
  for (const QString& t : Arg(args, "--profile-turns").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    how.profileTurns.push_back(t.toDouble());
  }
  how.checker = Arg(args, "--checker", QString::fromStdString(how.checker)).toStdString();
  how.checkerNeighbours = Arg(args, "--checker-neighbours", QString::number(how.checkerNeighbours)).toInt();
  if (args.contains(QStringLiteral("--hog-check"))) how.hogCheck = true;
  // Comes after `--hog-check` and so wins when both are given; it switches off the check on
  // profiles as well.
  if (args.contains(QStringLiteral("--no-hog-check"))) how.hogCheck = how.profileHog = false;
  how.hogMargin = Arg(args, "--hog-margin", QString::number(how.hogMargin)).toDouble();
  how.turnShrink = Arg(args, "--turn-shrink", QString::number(how.turnShrink)).toDouble();
  how.turnStep = Arg(args, "--turn-step", QString::number(how.turnStep)).toDouble();
  how.profileTurnShrink = Arg(args, "--profile-turn-shrink", QString::number(how.profileTurnShrink)).toDouble();
  how.profileCascade = Arg(args, "--profile", QString::fromStdString(how.profileCascade)).toStdString();
  how.profileShrink = Arg(args, "--profile-shrink", QString::number(how.profileShrink)).toDouble();
  how.profileTurnStep = Arg(args, "--profile-turn-step", QString::number(how.profileTurnStep)).toDouble();
  how.profileStep = Arg(args, "--profile-step", QString::number(how.profileStep)).toDouble();
  how.pieceWindows = Arg(args, "--piece-windows", QString::number(how.pieceWindows)).toDouble();
  how.strideOneFrom = Arg(args, "--stride-one-from", QString::number(how.strideOneFrom)).toDouble();
  how.profileChecker = Arg(args, "--profile-checker", QString::fromStdString(how.profileChecker)).toStdString();
  how.profileCheckerNeighbours = Arg(args, "--profile-checker-neighbours", QString::number(how.profileCheckerNeighbours)).toInt();
  if (args.contains(QStringLiteral("--no-profile-hog"))) how.profileHog = false;
  how.profileMin = Arg(args, "--profile-min", QString::number(how.profileMin)).toInt();
  how.profileNeighbours = Arg(args, "--profile-neighbours", QString::number(how.profileNeighbours)).toInt();
  const QString dlib = Arg(args, "--dlib-hog");  // the enlargement
  const QString saveDir = Arg(args, "--save");
  const QString only = Arg(args, "--only");
  const bool misses = args.contains(QStringLiteral("--misses"));
  std::printf("search: %s\n", dlib.isEmpty() ? qPrintable(QStringLiteral("cascades long %1 min %2 %3 n%4 step %5 turns %6 profile %7 checker %8 n%9 turn shrink %10 hog %11 margin %12")
                                                            .arg(how.longSide).arg(how.minFace).arg(QString::fromStdString(how.frontal))
                                                            .arg(how.neighbours).arg(how.step).arg(Arg(args, "--turns", QStringLiteral("-")))
                                                            .arg(how.profile).arg(QString::fromStdString(how.checker)).arg(how.checkerNeighbours).arg(how.turnShrink).arg(how.hogCheck).arg(how.hogMargin))
                                             : qPrintable(QStringLiteral("dlib HOG x%1").arg(dlib)));

  if (dlib.isEmpty()) {
    std::printf("  turn step %g; profile %s step %g shrink %g checker %s n%d hog %d; %g windows a piece\n", how.turnStep,
                how.profileCascade.c_str(), how.profileStep, how.profileShrink,
                how.profileChecker.empty() ? "-" : how.profileChecker.c_str(), how.profileCheckerNeighbours,
                int(how.profileHog), how.pieceWindows);
  }
  // `--stop`: how long the search on the 24-megapixel photo takes to end
  // once asked to stop, in each of its phases: asked on the clock early on
  // (the grey copy, the turned copies), then from its own progress reports
  // (the first piece, the middle one, the last: the checks follow it).
  if (args.contains(QStringLiteral("--stop"))) {
    const QImage image = LargePhoto();
    const detect::PictureView view{image.constBits(), image.width(), image.height(), image.bytesPerLine()};
    int reports = 0;
    detect::Control counting;
    counting.progress = [&](float) { ++reports; };
    // A full run first, to learn how many progress reports there are: with 40 of them the later
    // asks fall on reports 20 and 39. It also keeps first-time loading out of the timed runs.
    detect::FindFacesWith(view, how, counting);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    struct Ask {
      const char* when;
      double afterMs;  // on the clock, or
      int atReport;    // at this progress report (from 1)
    };
    const Ask asks[] = {{"5 ms in", 5, 0},          {"20 ms in", 20, 0},           {"40 ms in", 40, 0},
                        {"80 ms in", 80, 0},        {"first piece", 0, 2},         {"middle piece", 0, reports / 2},
                        {"last piece", 0, reports - 1}};
    for (const Ask& a : asks) {
      std::atomic<bool> stop{false};
      std::atomic<int> seen{0};
      Clock::time_point asked{};
      std::mutex lock;
      detect::Control control;
      control.cancel = &stop;
      control.progress = [&](float) {
        // fetch_add returns the old value, so reports are numbered from 1 and exactly one call can
        // match, even with reports from several threads. Asks on the clock have report 0, which
        // never matches.
        if (seen.fetch_add(1) + 1 == a.atReport) {
          std::lock_guard<std::mutex> hold(lock);
          asked = Clock::now();
          stop.store(true);
        }
      };
      Clock::time_point end{};
      const Clock::time_point start = Clock::now();
      std::thread search([&] {
        detect::FindFacesWith(view, how, control);
        end = Clock::now();
      });
      if (a.afterMs > 0) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(a.afterMs * 1000)));
        std::lock_guard<std::mutex> hold(lock);
        asked = Clock::now();
        stop.store(true);
      }
      // The join makes `end` and `asked` readable here, and must come before the flag, the counter
      // and the lock that the search uses go out of scope.
      search.join();
      std::printf("stop asked %-13s (%6.0f ms into the search): ended %6.1f ms later\n", a.when, ms(asked - start),
                  ms(end - asked));
    }
    return 0;
  }
  // `--speed`: the search on the speed measurement's two pictures, warm,
  // each against a plain copy of the same picture in the same run.
  if (args.contains(QStringLiteral("--speed"))) {
    for (const QImage& image : {LargePhoto(), Screenshot()}) {
      const detect::PictureView view{image.constBits(), image.width(), image.height(), image.bytesPerLine()};
      detect::FindFacesWith(view, how);
      QElapsedTimer timer;
      timer.start();
      for (int i = 0; i < 20; ++i) {
        QImage copy = image.copy();
        copy.detach();
      }
      // Nanoseconds for 20 copies turned into milliseconds for one: 40,000,000 ns divided by 20e6
      // is 2 ms.
      const double copyMs = timer.nsecsElapsed() / 20e6;
      double best = 1e300, bestCpu = 1e300;
      size_t boxes = 0;
      for (int i = 0; i < 3; ++i) {
        const double cpu = CpuMs();
        timer.restart();
        boxes = detect::FindFacesWith(view, how).size();
        // The two minimums are taken separately and may come from different runs.
        best = std::min(best, timer.nsecsElapsed() / 1e6);
        bestCpu = std::min(bestCpu, CpuMs() - cpu);
      }
      // The processor time too: on a machine that others load, it varies
      // less than the time on the clock, and over the cores it is what the
      // search would take with them to itself.
      std::printf("%dx%d: faces %.0f ms (best of 3), %.0f ms of processor time, %zu boxes; a copy %.2f ms; ratio %.0f\n",
                  image.width(), image.height(), best, bestCpu, boxes, copyMs, best / copyMs);
    }
    return 0;
  }
  std::map<QString, Count> table[3];  // tuned, aside, all
  int falseFrames[3] = {}, falseOnFaces[3] = {};
  double emptyMp[3] = {}, ms[3] = {};
  std::vector<FaceScene> all = Scenes();
  // Marks where the scenes without faces begin, so that the loop can tell them apart by index.
  const size_t faceScenes = all.size();
  for (FaceScene& e : Empty()) all.push_back(std::move(e));
  for (size_t n = 0; n < all.size(); ++n) {
    const FaceScene& s = all[n];
    if (!only.isEmpty() && !s.name.contains(only)) continue;
    const detect::PictureView view{s.image.constBits(), s.image.width(), s.image.height(), s.image.bytesPerLine()};
    QElapsedTimer timer;
    timer.start();
    std::vector<detect::Box> boxes;
    boxes = dlib.isEmpty() ? detect::FindFacesWith(view, how) : DlibHog(s.image, dlib.toDouble(), how.longSide);
    const qint64 took = timer.elapsed();
    std::vector<QRectF> ellipses;
    for (const BlurFrame& f : ProposeFrames(boxes, s.image.width(), s.image.height(), {}).frames) {
      // Frames are placed relative to the picture's centre; adding half its size brings them into
      // the pixel coordinates of the outlines.
      ellipses.emplace_back(f.x + s.image.width() / 2, f.y + s.image.height() / 2, f.width, f.height);
    }
    int found = 0, counted = 0, wrong = 0;
    for (const Truth& t : s.faces) {
      if (!t.counted) continue;
      // All ellipses together must cover nine tenths of the face, so two frames may share one face
      // and one large frame may cover several.
      const bool hit = Covered(t.outline, ellipses) >= 0.9;
      found += hit;
      ++counted;
      // The padding lines up the columns and also sets the order of the printed rows, as the map
      // sorts by this text. A space sorts before digits and the minus sign, so 80+ comes first
      // within a pose and turns of 15 and 30 precede -15 and -30.
      const QString key = QStringLiteral("%1 %2 %3").arg(t.pose, -13).arg(SizeClass(t.size), 5).arg(QStringLiteral("%1°").arg(t.turn), 4);
      for (int part : {s.aside ? 1 : 0, 2}) {
        table[part][key].found += hit;
        ++table[part][key].all;
      }
      if (!hit && misses) {
        const QRectF b = t.outline.boundingRect();
        std::printf("  missed %s %.0f px turned %d at %.0f,%.0f\n", qPrintable(t.pose), t.size, t.turn, b.x(), b.y());
      }
    }
    for (const QRectF& e : ellipses) {
      bool on = false;
      // Touching a face's bounding box is enough here, far less than a hit needs. A frame that
      // covers half a face is thus neither a hit nor false.
      for (const Truth& t : s.faces) on = on || t.outline.boundingRect().intersects(e);
      wrong += !on;
    }
    const double mp = s.image.width() * double(s.image.height()) / 1e6;
    for (int part : {s.aside ? 1 : 0, 2}) {
      // Only scenes without faces add to the area, so the rate per megapixel rests on them alone;
      // stray frames in face scenes are reported as a plain count.
      if (n < faceScenes) {
        falseOnFaces[part] += wrong;
      } else {
        falseFrames[part] += wrong;
        emptyMp[part] += mp;
      }
      ms[part] += double(took);
    }
    std::printf("%-34s %s %5.1f MP %6lld ms  faces %3d/%3d  false %d\n", qPrintable(s.name), s.aside ? "aside" : "tuned",
                mp, static_cast<long long>(took), found, counted, wrong);
    if (!saveDir.isEmpty()) {
      QImage shown = s.image.copy();
      QPainter p(&shown);
      p.setPen(QPen(Qt::red, 3));
      for (const QRectF& e : ellipses) p.drawEllipse(e);
      p.setPen(QPen(Qt::green, 1));
      for (const Truth& t : s.faces) p.drawPolygon(t.outline);
      QDir().mkpath(saveDir);
      shown.save(saveDir + QLatin1Char('/') + QString(s.name).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".png"));
    }
  }
  const char* parts[3] = {"tuned", "kept aside", "whole set"};
  for (int part = 0; part < 3; ++part) {
    Count sum;
    std::printf("\n%s:\n", parts[part]);
    for (const auto& [key, c] : table[part]) {
      std::printf("  %s %4d/%4d = %.2f\n", qPrintable(key), c.found, c.all, c.all ? double(c.found) / c.all : 0.0);
      sum.found += c.found;
      sum.all += c.all;
    }
    std::printf("  all faces %d/%d = %.3f; false frames %d over %.1f MP without faces (%.3f per MP), %d on face "
                "scenes; %.0f ms searching\n",
                sum.found, sum.all, sum.all ? double(sum.found) / sum.all : 0.0, falseFrames[part], emptyMp[part],
                emptyMp[part] > 0 ? falseFrames[part] / emptyMp[part] : 0.0, falseOnFaces[part], ms[part]);
  }
  return 0;
}
