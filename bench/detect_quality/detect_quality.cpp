// velmora-detect-quality: recall and false frames of the detectors on the
// labelled set (bench/detect_scenes.cpp), through the same mapping into
// frames the program uses. Prints one line per picture and a summary per
// kind; `--save DIR` also writes each picture with its frames drawn.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <map>

#include "detect_scenes.h"
#include "face_quality.h"
#include "photos.h"
#include "view/DetectFrames.h"
#include "view/DetectSearch.h"

namespace {

struct Tally {
  int targets = 0, found = 0, falseFrames = 0;
  double megapixels = 0;
  qint64 ms = 0;
};

QRectF FrameRect(const BlurFrame& f, const QImage& image) {
  return QRectF(f.x + image.width() / 2, f.y + image.height() / 2, f.width, f.height);
}

double Area(const QRectF& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

const float kSweep[] = {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};

// Maps `boxes` to frames as the program does, and counts per kind the
// labelled objects, those a frame covers, and the frames on nothing.
void Evaluate(const Scene& scene, const std::vector<detect::Box>& boxes, std::vector<BlurFrame>& frames,
              std::vector<detect::Kind>& frameKinds, int line[3][3], bool misses = false,
              unsigned searched = kFindAll) {
  const QImage& image = scene.image;
  // All kinds together, as the program proposes them (the words read into
  // a code go with the code's frame); with no frame drawn before, each one
  // counted gets a frame, faces first, then codes, then text.
  const ProposedFrames proposed = ProposeFrames(boxes, image.width(), image.height(), {});
  for (size_t i = 0; i < proposed.frames.size(); ++i) {
    const int n = int(i);
    if (n >= proposed.faces + proposed.codes + proposed.texts) break;  // private details: not measured here
    frames.push_back(proposed.frames[i]);
    frameKinds.push_back(n < proposed.faces                    ? detect::Kind::Face
                         : n < proposed.faces + proposed.codes ? detect::Kind::Code
                                                               : detect::Kind::Text);
  }
  for (const SceneLabel& label : scene.labels) {
    const int k = int(label.kind);
    const bool counted = label.target && (label.kind != detect::Kind::Text || label.size >= 14 || scene.everyTextSize) &&
                         (label.kind != detect::Kind::Face || label.size >= 40);
    if (!counted) continue;
    bool hit = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frameKinds[i] != label.kind) continue;
      const QRectF r = FrameRect(frames[i], image);
      const double need = label.kind == detect::Kind::Face ? 0.7 : 0.9;
      // What lies outside the picture is no part of it to cover.
      const QRectF seen = label.box.intersected(QRectF(image.rect()));
      if (Area(r.intersected(seen)) >= need * Area(seen)) hit = true;
    }
    ++line[k][0];
    line[k][1] += hit;
    if (!hit && misses && (searched & (k == 0 ? kFindFaces : k == 1 ? kFindText : kFindCodes))) {
      std::printf("  missed %s %.0f px at %.0f,%.0f %.0fx%.0f\n", k == 0 ? "face" : k == 1 ? "text" : "code", label.size,
                  label.box.x(), label.box.y(), label.box.width(), label.box.height());
    }
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    const QRectF r = FrameRect(frames[i], image);
    bool onSomething = false;
    for (const SceneLabel& label : scene.labels) {
      // A code read as text is no false frame: it is hidden all the same.
      if (Area(r.intersected(label.box)) > 0) onSomething = true;
    }
    line[int(frameKinds[i])][2] += !onSomething;
    if (!onSomething && misses && frameKinds[i] == detect::Kind::Text) {
      std::printf("  false text frame at %.0f,%.0f %.0fx%.0f\n", r.x(), r.y(), r.width(), r.height());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QString saveDir;
  const QStringList args = app.arguments();
  // `--faces`: the face detector per pose, size and turn (face_quality.cpp).
  if (args.contains(QStringLiteral("--faces"))) return FaceQuality(args);
  // `--photos`: text on photos of signs and documents, and on outdoor photos (photos.cpp).
  if (args.contains(QStringLiteral("--photos"))) return PhotoQuality(args);
  const int at = int(args.indexOf(QStringLiteral("--save")));
  if (at > 0 && at + 1 < args.size()) saveDir = args[at + 1];
  // `--only TEXT`: just the pictures whose name holds TEXT.
  const int only = int(args.indexOf(QStringLiteral("--only")));
  const QString filter = only > 0 && only + 1 < args.size() ? args[only + 1] : QString();
  // `--pictures DIR`: writes each picture as it is, and the two of the speed
  // measurement, to read them with other tools; nothing is searched.
  const int pictures = int(args.indexOf(QStringLiteral("--pictures")));
  if (pictures > 0 && pictures + 1 < args.size()) {
    const QString dir = args[pictures + 1];
    QDir().mkpath(dir);
    for (auto* make : {&TextScenes, &CodeScenes, &FaceScenes, &EmptyScenes}) {
      for (const Scene& scene : make()) {
        if (scene.name.contains(filter)) scene.image.save(dir + QLatin1Char('/') + QString(scene.name).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".png"));
      }
    }
    LargePhoto().save(dir + QStringLiteral("/speed-photo-24mp.png"));
    Screenshot().save(dir + QStringLiteral("/speed-screenshot.png"));
    return 0;
  }
  // `--misses`: each labelled object no frame covers, before its picture's line.
  const bool listMisses = args.contains(QStringLiteral("--misses"));
  // `--kind faces|text|codes`: only that detector runs (the others' counts
  // then show as all missed).
  const int kindAt = int(args.indexOf(QStringLiteral("--kind")));
  const QString kindName = kindAt > 0 && kindAt + 1 < args.size() ? args[kindAt + 1] : QString();
  const unsigned searched = kindName == QLatin1String("faces") ? unsigned(kFindFaces)
                            : kindName == QLatin1String("text")  ? unsigned(kFindText)
                            : kindName == QLatin1String("codes") ? unsigned(kFindCodes)
                                                                 : unsigned(kFindAll);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  struct Set {
    const char* name;
    std::vector<Scene> scenes;
  };
  std::vector<Set> sets;
  sets.push_back({"text", TextScenes()});
  sets.push_back({"codes", CodeScenes()});
  sets.push_back({"faces", FaceScenes()});
  sets.push_back({"empty", EmptyScenes()});
  // The screens count apart, per group, and do not join the totals above:
  // their words of every size would change what those always measured.
  sets.push_back({"screens", ScreenScenes(QString())});
  sets.push_back({"screens-aside", ScreenScenes(QStringLiteral("aside"))});
  sets.push_back({"screens-new", ScreenScenes(QStringLiteral("new"))});
  sets.push_back({"screens-new2", ScreenScenes(QStringLiteral("new2"))});
  std::map<QString, Tally> screenText;

  Tally tally[3];
  Tally sweep[std::size(kSweep)];
  for (const Set& set : sets) {
    for (const Scene& scene : set.scenes) {
      if (!scene.name.contains(filter)) continue;
      const QImage& image = scene.image;
      const detect::PictureView view{image.constBits(), image.width(), image.height(), image.bytesPerLine()};
      // Each detector on its own, for its time.
      std::vector<detect::Box> boxes;
      qint64 ms[3] = {};
      int slot = 0;
      for (unsigned kind : {unsigned(kFindFaces), unsigned(kFindText), unsigned(kFindCodes)}) {
        if (!(kind & searched)) {
          ++slot;
          continue;
        }
        QElapsedTimer timer;
        timer.start();
        const std::vector<detect::Box> some = CDetectSearch::Search(view, kind, nullptr, {});
        ms[slot++] = timer.elapsed();
        boxes.insert(boxes.end(), some.begin(), some.end());
      }
      std::vector<BlurFrame> frames;
      std::vector<detect::Kind> frameKinds;
      int line[3][3] = {};  // kind: targets, found, false
      Evaluate(scene, boxes, frames, frameKinds, line, listMisses, searched);
      // The text threshold, tried at other values on the same words.
      for (size_t t = 0; t < std::size(kSweep); ++t) {
        std::vector<detect::Box> kept;
        for (detect::Box b : boxes) {
          if (b.kind == detect::Kind::Text) {
            if (b.confidence < kSweep[t]) continue;
            b.confidence = 1.0f;
          }
          kept.push_back(b);
        }
        std::vector<BlurFrame> f;
        std::vector<detect::Kind> k;
        int l[3][3] = {};
        Evaluate(scene, kept, f, k, l);
        sweep[t].targets += l[1][0];
        sweep[t].found += l[1][1];
        sweep[t].falseFrames += l[1][2];
      }
      const double mp = image.width() * double(image.height()) / 1e6;
      std::printf("%-28s %5.1f MP %5lld/%5lld/%5lld ms  faces %d/%d (%d false)  text %d/%d (%d false)  codes %d/%d (%d false)\n",
                  qPrintable(scene.name), mp, static_cast<long long>(ms[0]), static_cast<long long>(ms[1]),
                  static_cast<long long>(ms[2]), line[0][1], line[0][0], line[0][2],
                  line[1][1], line[1][0], line[1][2], line[2][1], line[2][0], line[2][2]);
      if (QLatin1String(set.name).startsWith(QLatin1String("screens"))) {
        for (const QString& g : {ScreenGroup(scene.name), ScreenGroup(scene.name).section(QLatin1Char(' '), 0, 0) +
                                                             QStringLiteral(" all screens")}) {
          Tally& t = screenText[g];
          t.targets += line[1][0];
          t.found += line[1][1];
          t.falseFrames += line[1][2];
          t.megapixels += mp;
          t.ms += ms[1];
        }
      } else {
        for (int k = 0; k < 3; ++k) {
          tally[k].targets += line[k][0];
          tally[k].found += line[k][1];
          tally[k].falseFrames += line[k][2];
          tally[k].megapixels += mp;
        }
      }
      if (!saveDir.isEmpty()) {
        QImage shown = image.copy();
        QPainter p(&shown);
        for (size_t i = 0; i < frames.size(); ++i) {
          p.setPen(QPen(frameKinds[i] == detect::Kind::Face ? Qt::red : frameKinds[i] == detect::Kind::Text ? Qt::blue : Qt::green, 3));
          const QRectF r = FrameRect(frames[i], image);
          if (frames[i].kind == Ellipse) p.drawEllipse(r); else p.drawRect(r);
        }
        QDir().mkpath(saveDir);
        shown.save(saveDir + QLatin1Char('/') + QString(scene.name).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".png"));
      }
    }
  }
  const char* names[3] = {"faces (frontal, >= 40 px)", "text (words >= 14 px)", "codes"};
  for (int k = 0; k < 3; ++k) {
    std::printf("%-26s recall %d/%d = %.3f   false frames %d over %.1f MP (%.2f per 2 MP)\n", names[k],
                tally[k].found, tally[k].targets, tally[k].targets ? double(tally[k].found) / tally[k].targets : 0.0,
                tally[k].falseFrames, tally[k].megapixels, tally[k].megapixels > 0 ? 2.0 * tally[k].falseFrames / tally[k].megapixels : 0.0);
  }
  for (const auto& [group, t] : screenText) {
    std::printf("screens %-22s words covered %d/%d = %.3f   false text frames %d over %.1f MP   text %lld ms\n",
                qPrintable(group), t.found, t.targets, t.targets ? double(t.found) / t.targets : 0.0, t.falseFrames,
                t.megapixels, static_cast<long long>(t.ms));
  }
  for (size_t t = 0; t < std::size(kSweep); ++t) {
    std::printf("text at confidence >= %.1f: recall %d/%d = %.3f, false frames %d\n", kSweep[t], sweep[t].found,
                sweep[t].targets, sweep[t].targets ? double(sweep[t].found) / sweep[t].targets : 0.0,
                sweep[t].falseFrames);
  }
  return 0;
}
