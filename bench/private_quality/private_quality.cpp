// velmora-private-quality: how 個人情報を探す does on the labelled screens
// (tests/data/screens, the part kept aside and the new part). The labeller's own text of
// each word, matched by the same patterns, tells where the private details
// are; the program then reads each picture itself and frames what it finds,
// as 個人情報を探す does. Reported per group and per kind of detail: the
// details covered (90 % of a detail's box under the frames), the share of
// the other words framed (half of a word's box), and the time 個人情報を探す
// takes against 文字を探す on the same picture, in the same run.
//
//   velmora-private-quality [--misses | --explain [PART-OF-NAME]]
//
// VELMORA_WITHOUT_NEW3=1 leaves the part new3 out (while tuning).
//
// --misses names each detail missed and each other word framed; --explain
// also shows, for each miss, what the reader read on the lines there and
// the frames that came, so a miss can be told apart: not read, read but not
// matched, or matched with a frame that leaves part of it bare.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRectF>
#include <QTextStream>
#include <cstdio>
#include <map>

#include "detect/Private.h"
#include "view/DetectFrames.h"

namespace {

struct LabelWord {
  QRectF box;
  QString text;
};

struct Screen {
  QString name, group;
  QImage image;
  std::vector<LabelWord> words;
};

// The parts of the set: tuned on, kept aside while tuning, new (made after
// the first tuning, tuned on since), new2 and new3 (tests/data/private,
// made apart from the rest: new2 was measured once before its misses were
// looked at, and is tuned on since; new3 is never looked at while tuning,
// its misses are shown only when asked for by name).
enum Part { kTuned, kAside, kNew, kNew2, kNew3 };
constexpr int kParts = 5;
const char* const kPartNames[] = {"tuned", "aside", "new", "new2", "new3"};
const char* const kPartDirs[] = {"/screens", "/screens/aside", "/screens/new", "/private/new2", "/private/new3"};

QString Group(const QString& file, Part part) {
  QString g = file.section(QLatin1Char('-'), 0, 0);
  if (g == QLatin1String("page")) {
    g += file.contains(QStringLiteral("-s2")) ? QStringLiteral(" scale 2") : QStringLiteral(" scale 1");
    if (file.contains(QStringLiteral("-jpeg"))) g += QStringLiteral(" jpeg");
  } else if (g == QLatin1String("term")) {
    g += file.contains(QStringLiteral("-dark")) ? QStringLiteral(" dark") : QStringLiteral(" light");
  }
  return QLatin1String(kPartNames[part]) + QLatin1Char(' ') + g;
}

std::vector<Screen> LoadScreens(Part part) {
  const QString dir = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data") + QLatin1String(kPartDirs[part]);
  QFile labels(dir + QStringLiteral("/labels.txt"));
  std::vector<Screen> screens;
  if (!labels.open(QIODevice::ReadOnly | QIODevice::Text)) return screens;
  std::map<QString, size_t> at;
  QTextStream in(&labels);
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 7) continue;
    auto found = at.find(f[0]);
    if (found == at.end()) {
      Screen s;
      s.name = (part == kTuned ? QString() : QLatin1String(kPartNames[part]) + QLatin1Char('/')) + f[0];
      s.group = Group(f[0], part);
      s.image = QImage(dir + QLatin1Char('/') + f[0]).convertToFormat(QImage::Format_RGB32);
      if (s.image.isNull()) continue;
      screens.push_back(std::move(s));
      found = at.emplace(f[0], screens.size() - 1).first;
    }
    screens[found->second].words.push_back(
        {QRectF(f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble()), f.mid(6).join(' ')});
  }
  return screens;
}

// The labelled words as lines: words side by side on one row, left to right.
std::vector<detect::TextLine> LabelLines(const std::vector<LabelWord>& words) {
  std::vector<detect::TextLine> lines;
  std::vector<std::vector<const LabelWord*>> rows;
  for (const LabelWord& w : words) {
    bool placed = false;
    for (auto& row : rows) {
      const QRectF& r = row.front()->box;
      const double h = std::max(r.height(), w.box.height());
      if (std::abs(r.center().y() - w.box.center().y()) < 0.3 * h) {
        row.push_back(&w);
        placed = true;
        break;
      }
    }
    if (!placed) rows.push_back({&w});
  }
  // Words far apart on a row are columns of their own, as the search
  // reads them.
  std::vector<std::vector<const LabelWord*>> split;
  for (auto& row : rows) {
    std::sort(row.begin(), row.end(), [](const LabelWord* a, const LabelWord* b) { return a->box.x() < b->box.x(); });
    split.push_back({row.front()});
    for (size_t i = 1; i < row.size(); ++i) {
      const double h = std::min(row[i]->box.height(), row[i - 1]->box.height());
      if (row[i]->box.left() - row[i - 1]->box.right() > 3 * h) split.push_back({});
      split.back().push_back(row[i]);
    }
  }
  for (auto& row : split) {
    detect::TextLine line;
    QRectF all;
    for (const LabelWord* w : row) {
      detect::Word word;
      word.text = w->text.toStdString();
      word.x = float(w->box.x());
      word.y = float(w->box.y());
      word.width = float(w->box.width());
      word.height = float(w->box.height());
      word.confidence = 1;
      line.words.push_back(word);
      all = all.isNull() ? w->box : all.united(w->box);
    }
    line.x = float(all.x());
    line.y = float(all.y());
    line.width = float(all.width());
    line.height = float(all.height());
    lines.push_back(line);
  }
  return lines;
}

// The share of `box` under any of `frames`, counted pixel by pixel.
double Covered(const QRectF& box, const std::vector<QRect>& frames) {
  const QRect r = box.toAlignedRect();
  if (r.isEmpty()) return 0;
  long in = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      ++all;
      for (const QRect& f : frames) {
        if (f.contains(x, y)) {
          ++in;
          break;
        }
      }
    }
  }
  return double(in) / double(all);
}

const char* kKindNames[] = {"e-mail", "phone", "card", "IBAN", "IP", "URL", "key", "postal", "birth", "word"};

struct Tally {
  int details = 0, covered = 0, others = 0, othersFramed = 0;
  qint64 textMs = 0, privateMs = 0;
};

QRectF Rect(const detect::DetailBox& b) { return QRectF(b.x, b.y, b.width, b.height); }

// What the reader made of the place of a missed detail, and the frames there.
void Explain(const detect::PictureView& view, const detect::PrivateDetail& truth, const std::vector<QRect>& frames) {
  const std::vector<detect::TextLine> raw = detect::ReadText(view);
  const std::vector<detect::TextLine> read = detect::MergeRows(raw);
  const std::vector<detect::PrivateDetail> found = detect::FindPrivateDetails(read);
  for (const detect::DetailBox& b : truth.boxes) {
    const QRectF t = Rect(b);
    std::printf("    truth %.0f,%.0f %.0fx%.0f covered %.2f\n", t.x(), t.y(), t.width(), t.height(), Covered(t, frames));
    for (const detect::TextLine& line : raw) {
      const QRectF l(line.x, line.y, line.width, line.height);
      if (!l.intersects(t)) continue;
      std::string text;
      for (const detect::Word& w : line.words) {
        text += (text.empty() ? "" : " ") + w.text + "@" + std::to_string(int(w.x)) + "," + std::to_string(int(w.y)) + "+" +
                std::to_string(int(w.height));
      }
      std::printf("    raw   %.0f,%.0f %.0fx%.0f \"%s\"\n", l.x(), l.y(), l.width(), l.height(), text.c_str());
    }
    for (const detect::TextLine& line : read) {
      const QRectF l(line.x, line.y, line.width, line.height);
      if (!l.intersects(t.adjusted(0, -1.5 * t.height(), 0, 0))) continue;
      std::string text;
      for (const detect::Word& w : line.words) text += (text.empty() ? "" : " ") + w.text;
      std::printf("    read  %.0f,%.0f %.0fx%.0f \"%s\"\n", l.x(), l.y(), l.width(), l.height(), text.c_str());
      for (const detect::Word& w : line.words) {
        const QRectF r(w.x, w.y, w.width, w.height);
        if (!r.intersects(t)) continue;
        std::printf("      word %.0f,%.0f %.0fx%.0f conf %.2f \"%s\" glyphs", r.x(), r.y(), r.width(), r.height(),
                    w.confidence, w.text.c_str());
        for (const detect::Glyph& g : w.glyphs) std::printf(" %s@%.0f+%.0f", g.text.c_str(), g.x, g.width);
        std::printf("\n");
      }
    }
    for (const detect::PrivateDetail& d : found) {
      for (const detect::DetailBox& fb : d.boxes) {
        if (Rect(fb).intersects(t)) {
          std::printf("    found %s \"%s\" %.0f,%.0f %.0fx%.0f\n", kKindNames[int(d.kind)], d.text.c_str(), fb.x, fb.y,
                      fb.width, fb.height);
        }
      }
    }
  }
}

bool explain = false, misses = false;

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  explain = argc > 1 && QByteArray(argv[1]) == "--explain";
  misses = explain || (argc > 1 && QByteArray(argv[1]) == "--misses");
  const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();  // a part of the pictures' names
  std::map<QString, Tally> groups;
  std::map<std::pair<int, int>, Tally> kinds;  // (part, kind)
  // While tuning, new3 stays out of sight altogether.
  const bool withNew3 = qEnvironmentVariableIsEmpty("VELMORA_WITHOUT_NEW3");
  for (Part part : {kTuned, kAside, kNew, kNew2, kNew3}) {
    if (part == kNew3 && !withNew3) continue;
    for (const Screen& s : LoadScreens(part)) {
      if (!only.isEmpty() && !s.name.contains(only)) continue;
      const bool misses = ::misses && (part != kNew3 || only.contains(QStringLiteral("new3")));
      const bool explain = ::explain && misses;
      // Where the labeller could not tell the words' text ("?"), nothing
      // says which of them are details: such a picture is left out.
      const auto unknown = std::count_if(s.words.begin(), s.words.end(),
                                         [](const LabelWord& w) { return w.text == QLatin1String("?"); });
      if (2 * unknown > long(s.words.size())) {
        std::printf("%-36s left out: its words' text is not labelled\n", qPrintable(s.name));
        continue;
      }
      const detect::PictureView view{s.image.constBits(), s.image.width(), s.image.height(), s.image.bytesPerLine()};
      // Where the details are, from the labeller's text.
      const std::vector<detect::PrivateDetail> truth = detect::FindPrivateDetails(LabelLines(s.words));
      QElapsedTimer t;
      t.start();
      detect::FindText(view);
      const qint64 textMs = t.restart();
      const std::vector<detect::Box> boxes = detect::FindPrivate(view);
      const qint64 privateMs = t.elapsed();
      std::vector<QRect> frames;
      for (const BlurFrame& f : ProposeFrames(boxes, s.image.width(), s.image.height(), {}).frames) {
        frames.emplace_back(f.x + s.image.width() / 2, f.y + s.image.height() / 2, f.width, f.height);
      }
      Tally& g = groups[s.group];
      g.textMs += textMs;
      g.privateMs += privateMs;
      const int detailsBefore = g.details, coveredBefore = g.covered;
      const int othersBefore = g.others, framedBefore = g.othersFramed;
      std::vector<QRectF> detailBoxes;
      for (const detect::PrivateDetail& d : truth) {
        bool all = true;
        for (const detect::DetailBox& b : d.boxes) {
          const QRectF r(b.x, b.y, b.width, b.height);
          detailBoxes.push_back(r);
          all = all && Covered(r, frames) >= 0.9;
        }
        ++g.details;
        g.covered += all;
        Tally& k = kinds[{part, int(d.kind)}];
        ++k.details;
        k.covered += all;
        if (!all && misses) {
          std::printf("  missed %s %s \"%s\"\n", qPrintable(s.name), kKindNames[int(d.kind)], d.text.c_str());
        }
        if (!all && explain) Explain(view, d, frames);
      }
      for (const LabelWord& w : s.words) {
        bool isDetail = false;
        for (const QRectF& r : detailBoxes) isDetail = isDetail || r.intersects(w.box);
        if (isDetail) continue;
        ++g.others;
        const bool framed = Covered(w.box, frames) >= 0.5;
        g.othersFramed += framed;
        if (framed && misses) {
          std::printf("  framed %s \"%s\" %.0f,%.0f %.0fx%.0f\n", qPrintable(s.name), qPrintable(w.text), w.box.x(),
                      w.box.y(), w.box.width(), w.box.height());
        }
        if (framed && explain) {
          for (const QRect& f : frames) {
            if (f.intersects(w.box.toAlignedRect())) std::printf("    by frame %d,%d %dx%d\n", f.x(), f.y(), f.width(), f.height());
          }
        }
      }
      std::printf("%-36s details %3d covered %3d  other words %4d framed %3d  text %5lld ms private %5lld ms\n",
                  qPrintable(s.name), g.details - detailsBefore, g.covered - coveredBefore, g.others - othersBefore,
                  g.othersFramed - framedBefore, textMs, privateMs);
    }
  }
  std::printf("\n%-22s %8s %8s %8s %10s %9s\n", "group", "details", "covered", "share", "others", "framed");
  Tally sums[kParts];
  for (const auto& [name, t] : groups) {
    std::printf("%-22s %8d %8d %8.3f %10d %9.3f   private/text time %.2f\n", qPrintable(name), t.details, t.covered,
                t.details ? double(t.covered) / t.details : 1.0, t.others,
                t.others ? double(t.othersFramed) / t.others : 0.0,
                t.textMs ? double(t.privateMs) / double(t.textMs) : 0.0);
    int part = 0;
    for (int p = 0; p < kParts; ++p) {
      if (name.startsWith(QLatin1String(kPartNames[p]) + QLatin1Char(' '))) part = p;
    }
    Tally& sum = sums[part];
    sum.details += t.details;
    sum.covered += t.covered;
    sum.others += t.others;
    sum.othersFramed += t.othersFramed;
    sum.textMs += t.textMs;
    sum.privateMs += t.privateMs;
  }
  for (int a = 0; a < kParts; ++a) {
    const Tally& t = sums[a];
    const QByteArray all = "ALL " + QByteArray(kPartNames[a]);
    std::printf("%-22s %8d %8d %8.3f %10d %9.3f   private/text time %.2f\n", all.constData(), t.details,
                t.covered, t.details ? double(t.covered) / t.details : 1.0, t.others,
                t.others ? double(t.othersFramed) / t.others : 0.0,
                t.textMs ? double(t.privateMs) / double(t.textMs) : 0.0);
  }
  std::printf("\nby kind (tuned | aside | new | new2 | new3): details covered\n");
  for (int k = 0; k < detect::kDetailKinds; ++k) {
    int all = 0;
    for (int p = 0; p < kParts; ++p) all += kinds[{p, k}].details;
    if (all == 0) continue;
    std::printf("  %-8s", kKindNames[k]);
    for (int p = 0; p < kParts; ++p) {
      std::printf("%s%4d %4d", p ? " | " : " ", kinds[{p, k}].details, kinds[{p, k}].covered);
    }
    std::printf("\n");
  }
  return 0;
}
