#pragma once
// Pictures with known faces, text and codes, for measuring the detectors:
// drawn here (text in the sizes and scripts users hide, codes of several
// kinds, sizes and turns), or photos labelled by hand (tests/data).
#include <QImage>
#include <QRectF>
#include <QString>
#include <vector>

#include "detect/Detect.h"

struct SceneLabel {
  detect::Kind kind;
  QRectF box;       // the object's ink (text, code) or brow-to-chin box (face), in pixels
  double size = 0;  // text: the font's pixel size; face: the box's height
  bool target = true;  // counted in recall (a frontal face, not a profile or a small one)
};

struct Scene {
  QString name;
  QImage image;  // Format_RGB32
  std::vector<SceneLabel> labels;
  bool everyTextSize = false;  // text of every size counts, not only from 14 px
};

// The test pictures folder of the source tree (tests/data).
QString DetectDataDir();

std::vector<Scene> TextScenes();
std::vector<Scene> CodeScenes();
std::vector<Scene> FaceScenes();
// The labelled screens (pages, terminals, dialogs). ScreenGroup names a
// screen's group for the report.
// `part`: "" for the tuned screens, "aside", or "new" (made after the
// tuning, never looked at while tuning).
std::vector<Scene> ScreenScenes(const QString& part);
QString ScreenGroup(const QString& name);
// Photos with no face, text or code in them.
std::vector<Scene> EmptyScenes();

// For the speed measurement: a 6000 × 4000 photo-like picture with faces, a
// code and a sign, and a 1920 × 1080 screenshot-like one.
QImage LargePhoto();
QImage Screenshot();
