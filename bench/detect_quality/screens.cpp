// The labelled screens of tests/data/screens (made by
// bench/screens/make_screens.sh): each word's ink, as the labeller found it.
#include <QFile>
#include <QTextStream>
#include <map>

#include "detect_scenes.h"

std::vector<Scene> ScreenScenes(const QString& part) {
  std::vector<Scene> scenes;
  const QString dir = DetectDataDir() + QStringLiteral("/screens") + (part.isEmpty() ? QString() : QLatin1Char('/') + part);
  QFile labels(dir + QStringLiteral("/labels.txt"));
  if (!labels.open(QIODevice::ReadOnly | QIODevice::Text)) return scenes;
  std::map<QString, size_t> at;
  QTextStream in(&labels);
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 6) continue;
    auto found = at.find(f[0]);
    if (found == at.end()) {
      Scene s;
      s.name = (part.isEmpty() ? QString() : part + QLatin1Char('/')) + f[0].section(QLatin1Char('.'), 0, 0);
      s.image = QImage(dir + QLatin1Char('/') + f[0]).convertToFormat(QImage::Format_RGB32);
      if (s.image.isNull()) continue;
      s.everyTextSize = true;
      scenes.push_back(std::move(s));
      found = at.emplace(f[0], scenes.size() - 1).first;
    }
    const QRectF box(f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble());
    scenes[found->second].labels.push_back({detect::Kind::Text, box, f[5].toDouble(), true});
  }
  return scenes;
}

QString ScreenGroup(const QString& name) {
  // "aside/page-chat-s2-jpeg" is in the groups "page s2 jpeg" of the part
  // kept aside; a terminal or a dialog is a group of its own.
  QString n = name;
  const QString part = n.contains(QLatin1Char('/')) ? n.section(QLatin1Char('/'), 0, 0) : QStringLiteral("tuned");
  n = n.section(QLatin1Char('/'), -1);
  QString group = n.section(QLatin1Char('-'), 0, 0);
  if (group == QLatin1String("page")) {
    group += n.contains(QStringLiteral("-s2")) ? QStringLiteral(" scale 2") : QStringLiteral(" scale 1");
    if (n.endsWith(QStringLiteral("-jpeg"))) group += QStringLiteral(" jpeg");
  } else if (group == QLatin1String("term")) {
    group += n.contains(QStringLiteral("-dark")) ? QStringLiteral(" dark") : QStringLiteral(" light");
  }
  return part + QLatin1Char(' ') + group;
}
