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

#include "detect_scenes.h"
#include "view/DetectFrames.h"
#include "view/DetectSearch.h"

namespace {

struct Tally {
  int targets = 0, found = 0, falseFrames = 0;
  double megapixels = 0;
};

QRectF FrameRect(const BlurFrame& f, const QImage& image) {
  return QRectF(f.x + image.width() / 2, f.y + image.height() / 2, f.width, f.height);
}

double Area(const QRectF& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

detect::Kind KindOfFrame(const BlurFrame& f, const std::vector<detect::Kind>& kinds, size_t i) {
  (void)f;
  return kinds[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QString saveDir;
  const QStringList args = app.arguments();
  const int at = int(args.indexOf(QStringLiteral("--save")));
  if (at > 0 && at + 1 < args.size()) saveDir = args[at + 1];

  struct Set {
    const char* name;
    std::vector<Scene> scenes;
  };
  std::vector<Set> sets;
  sets.push_back({"text", TextScenes()});
  sets.push_back({"codes", CodeScenes()});
  sets.push_back({"faces", FaceScenes()});
  sets.push_back({"empty", EmptyScenes()});

  Tally tally[3];
  for (const Set& set : sets) {
    for (const Scene& scene : set.scenes) {
      const QImage& image = scene.image;
      const detect::PictureView view{image.constBits(), image.width(), image.height(), image.bytesPerLine()};
      QElapsedTimer timer;
      timer.start();
      const std::vector<detect::Box> boxes = CDetectSearch::Search(view, kFindAll, nullptr, {});
      const qint64 ms = timer.elapsed();
      // One kind at a time, so each frame's kind is known.
      std::vector<BlurFrame> frames;
      std::vector<detect::Kind> frameKinds;
      for (detect::Kind kind : {detect::Kind::Face, detect::Kind::Text, detect::Kind::Code}) {
        std::vector<detect::Box> ofKind;
        for (const detect::Box& b : boxes) {
          if (b.kind == kind) ofKind.push_back(b);
        }
        for (const BlurFrame& f : ProposeFrames(ofKind, image.width(), image.height(), {}).frames) {
          frames.push_back(f);
          frameKinds.push_back(kind);
        }
      }
      int line[3][3] = {};  // kind: targets, found, false
      for (const SceneLabel& label : scene.labels) {
        const int k = int(label.kind);
        const bool counted = label.target && (label.kind != detect::Kind::Text || label.size >= 14) &&
                             (label.kind != detect::Kind::Face || label.size >= 40);
        if (!counted) continue;
        bool hit = false;
        for (size_t i = 0; i < frames.size(); ++i) {
          if (frameKinds[i] != label.kind) continue;
          const QRectF r = FrameRect(frames[i], image);
          const double need = label.kind == detect::Kind::Face ? 0.7 : 0.9;
          if (Area(r.intersected(label.box)) >= need * Area(label.box)) hit = true;
        }
        ++line[k][0];
        line[k][1] += hit;
      }
      for (size_t i = 0; i < frames.size(); ++i) {
        const QRectF r = FrameRect(frames[i], image);
        bool onSomething = false;
        for (const SceneLabel& label : scene.labels) {
          if (label.kind == KindOfFrame(frames[i], frameKinds, i) && Area(r.intersected(label.box)) > 0) onSomething = true;
        }
        line[int(frameKinds[i])][2] += !onSomething;
      }
      const double mp = image.width() * double(image.height()) / 1e6;
      std::printf("%-28s %5.1f MP %6lld ms  faces %d/%d (%d false)  text %d/%d (%d false)  codes %d/%d (%d false)\n",
                  qPrintable(scene.name), mp, static_cast<long long>(ms), line[0][1], line[0][0], line[0][2],
                  line[1][1], line[1][0], line[1][2], line[2][1], line[2][0], line[2][2]);
      for (int k = 0; k < 3; ++k) {
        tally[k].targets += line[k][0];
        tally[k].found += line[k][1];
        tally[k].falseFrames += line[k][2];
        tally[k].megapixels += mp;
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
  return 0;
}
