#include "cli/Batch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainterPath>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "detect/Detect.h"
#include "detect/Private.h"
#include "dialogs/WordListDialog.h"
#include "document/BitmapHolder.h"
#include "document/Compose.h"
#include "document/UndoItem.h"
#include "imaging/Decode.h"
#include "imaging/SystemLimits.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "view/DetectFrames.h"
#include "view/DetectSearch.h"

namespace cli {

namespace {

QString Tr(const char* text) { return QString::fromUtf8(text); }

// What a picture being worked on holds at its peak, as a share of its
// 32-bit size: the picture, the hidden copy and the 24-bit output side by
// side while it is composed (the picture goes before the file is written,
// a few bands at a time), with the hiding step's own working memory. Less
// than the window's imaging::kEditingMemoryFactor: no screen copies, no
// clipboard. Measured (/usr/bin/time, a camera photo of 24 and of 100
// megapixels against a 16 x 16 one, no search): 1.95 fill, 2.73-2.84 blur,
// 2.72 mosaic, 3.00 fill from the surroundings; a little over that for
// other shapes of frames and other library versions. The searches' own
// memory is kSearchBytes.
constexpr double kWorkingSetFactor = 3.2;
// What a search holds beside the picture, about the same for any picture
// size (bench/cli_batch.sh: some 160 MiB for the faces, 45 to 90 MiB for text).
constexpr qint64 kSearchBytes = qint64(192) << 20;

QString PrintableName(const QString& file) { return QDir::toNativeSeparators(file); }

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PathTaken(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;  // a dangling link too
}

// Why a file could not be read, in the words the window uses.
QString ReadFailure(const QString& file) {
  const QFileInfo info(file);
  if (!info.exists()) return LoadString(61858).arg(PrintableName(file));
  if (!info.isReadable()) return LoadString(61861).arg(PrintableName(file));
  return Tr("ファイルをロードできません。");
}

// A detector's box in picture pixels, outwards to whole pixels.
QRect PictureBox(const detect::Box& b) {
  const double s = b.scale > 0 ? b.scale : 1.0;
  const double l = std::floor(b.x / s), t = std::floor(b.y / s);
  const double r = std::ceil((double(b.x) + b.width) / s), d = std::ceil((double(b.y) + b.height) / s);
  const auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
  return QRect(QPoint(clampInt(l), clampInt(t)), QPoint(clampInt(r) - 1, clampInt(d) - 1));
}

// What a blur or a mosaic over the frames would leave to a reader who
// renders candidates in the font and keeps the closest: the window's check
// of the hiding (隠し具合を確かめる) counts so too. Every word the reader
// gives, sure or not, any part of which is hidden; and rows of letter-like
// strokes where it read no word.
std::vector<QRect> ReadableWords(const std::vector<detect::Box>& boxes, const std::vector<BlurFrame>& frames,
                                 bool inside, int w, int h) {
  std::vector<QRect> marks;
  if (inside && frames.empty()) return marks;
  QPainterPath area;
  area.setFillRule(Qt::WindingFill);
  for (const BlurFrame& f : frames) {
    const QRectF r(f.x + w / 2, f.y + h / 2, f.width, f.height);
    if (f.kind == Ellipse) area.addEllipse(r);
    else area.addRect(r);
  }
  const auto partlyHidden = [&](const QRectF& r) { return inside ? area.intersects(r) : !area.contains(r); };
  std::vector<QRectF> words;
  for (const detect::Box& b : boxes) {
    if (b.kind != detect::Kind::Text || !(b.scale > 0)) continue;
    const QRectF word(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
    words.push_back(word);
    if (partlyHidden(word)) marks.push_back(word.toAlignedRect());
  }
  for (const detect::Box& b : boxes) {
    if (b.kind != detect::Kind::Strokes || !(b.scale > 0)) continue;
    const QRectF row(b.x / b.scale, b.y / b.scale, b.width / b.scale, b.height / b.scale);
    if (!partlyHidden(row)) continue;
    if (std::any_of(words.begin(), words.end(), [&](const QRectF& word) { return word.intersects(row); })) continue;
    marks.push_back(row.toAlignedRect());
  }
  return marks;
}

// The report's names of the private details' kinds, by detect::Detail.
QString DetailName(int detail) {
  static const char* const names[] = {"email", "phone", "card", "iban", "ip-address",
                                      "url", "key", "postal-code", "birth-date", "word"};
  return detail >= 0 && detail < int(std::size(names)) ? QString::fromLatin1(names[detail]) : QString();
}

}  // namespace

bool PrivateAvailable() { return true; }

void MemoryGate::Acquire(qint64 bytes) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_wake.wait(hold, [&] { return AdmitsLocked(bytes); });
  m_used += bytes;
}

bool MemoryGate::TryAcquire(qint64 bytes) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!AdmitsLocked(bytes)) return false;
  m_used += bytes;
  return true;
}

void MemoryGate::Release(qint64 bytes) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_used -= bytes;
  }
  m_wake.notify_all();
}

bool MemoryGate::AdmitsLocked(qint64 bytes) const { return m_used == 0 || m_used + bytes <= m_budget; }

bool OutputClaims::Claim(const QString& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_claimed.insert(QFileInfo(path).absoluteFilePath()).second;
}

QString OutputPathFor(const Options& o, const QString& input) {
  const QFileInfo info(input);
  const QString ownExt = info.suffix();
  const QByteArray ownFormat = compose::FormatForPath(input);
  const bool ownIsOneOfThree = !ownExt.isEmpty() && QStringList{QStringLiteral("png"), QStringLiteral("jpg"),
                                                                QStringLiteral("jpeg"), QStringLiteral("bmp")}
                                                        .contains(ownExt.toLower());
  QString ext;
  if (o.format.isEmpty()) {
    ext = ownIsOneOfThree ? ownExt : QStringLiteral("png");
  } else if (ownIsOneOfThree && ownFormat == o.format) {
    ext = ownExt;  // a.JPEG stays a-hidden.JPEG
  } else {
    ext = o.format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(o.format);
  }
  const QString base = ownIsOneOfThree || info.suffix().isEmpty() ? info.completeBaseName() : info.fileName();
  const QString name = base + o.suffix + QLatin1Char('.') + ext;
  const QString dir = o.outputDir.isEmpty() ? info.path() : o.outputDir;
  return dir == QLatin1String(".") && o.outputDir.isEmpty() ? name : QDir(dir).filePath(name);
}

PictureResult ProcessPicture(const Options& o, const QString& file, const FramesEntry* given, OutputClaims& claims,
                             const std::atomic<bool>* stop) {
  PictureResult r;
  r.file = file;
  const auto fail = [&r](PictureResult::Status status, const QString& why) {
    r.status = status;
    r.reason = why;
    return r;
  };

  // Where it goes is settled before any work, so that a picture that could
  // not be written is not searched for nothing.
  QString output;
  if (o.mode == Options::Hide) {
    output = OutputPathFor(o, file);
    if (SameFile(output, file)) return fail(PictureResult::WriteFailed, Tr("入力のファイルには書きません"));
    if (!o.force && PathTaken(output)) {
      return fail(PictureResult::WriteFailed,
                  Tr("%1 は既にあります（置き換えるには --force）").arg(PrintableName(output)));
    }
    if (!claims.Claim(output)) {
      return fail(PictureResult::WriteFailed,
                  Tr("%1 には、この実行の別の画像が書かれます").arg(PrintableName(output)));
    }
  }

  // Read as the window opens a file: the same limits, upright by EXIF, into
  // the document's own picture holder.
  CBitmapHolder holder;
  {
    imaging::DecodedImage decoded = imaging::DecodeFile(file);
    if (decoded.tooLarge) {
      return fail(PictureResult::ReadFailed,
                  Tr("ファイルをロードできません。（250 メガピクセルまで、空きメモリに入る大きさまで）"));
    }
    // The window opens a file cut short and says so; a batch, which no one
    // watches, must not publish half a picture as if it were whole.
    if (decoded.incomplete) {
      return fail(PictureResult::ReadFailed, Tr("画像のデータが途中で切れているため、隠しませんでした"));
    }
    if (decoded.image.isNull() || decoded.image.width() <= 0 || decoded.image.height() <= 0 ||
        !holder.LoadFromBitmap(imaging::ApplyOrientationTag(decoded))) {
      r.reasonNamesFile = !QFileInfo(file).exists() || !QFileInfo(file).isReadable();
      return fail(PictureResult::ReadFailed, ReadFailure(file));
    }
  }
  const int w = holder.width, h = holder.height;
  r.width = w;
  r.height = h;

  compose::HideSettings settings;
  settings.blurLevel = o.level;
  settings.blurInside = o.outside ? 0 : 1;
  settings.hideStyle = o.style;
  settings.fillColor = o.colour;
  if (given) {
    if (given->width > 0 && (given->width != w || given->height != h)) {
      return fail(PictureResult::ReadFailed, Tr("枠のファイルの大きさ %1×%2 がこの画像（%3×%4）と違います")
                                                 .arg(given->width)
                                                 .arg(given->height)
                                                 .arg(w)
                                                 .arg(h));
    }
    for (const PixelFrame& p : given->frames) {
      BlurFrame f;
      if (ToImageFrame(p, w, h, f)) settings.frames.push_back(f);
    }
  }

  // The window's own search and its own way of turning boxes into frames:
  // a line of text is one frame, a face an ellipse with room around it.
  const bool reversible = o.style == kHideBlur || o.style == kHideMosaic;
  unsigned search = 0;
  if (o.kinds & kFaces) search |= kFindFaces;
  if (o.kinds & kText) search |= kFindText;
  if (o.kinds & kCodes) search |= kFindCodes;
  if (o.kinds & kPrivate) search |= kFindPrivate;
  // The check names what a reversible style would leave readable: that
  // takes the words, also when text itself is not asked for.
  const bool checkReadable = o.mode == Options::Check && reversible;
  if (checkReadable) search |= kFindText | kFindStrokes;
  std::vector<detect::Box> boxes;
  if (search) {
    detect::PictureView view;
    view.bgrx = holder.bitmap.constBits();
    view.width = w;
    view.height = h;
    view.stride = holder.bitmap.bytesPerLine();
    boxes = CDetectSearch::Search(view, search, stop, nullptr);
  }
  // A search cut short found only part of what is there: nothing of it may
  // be written as if hidden.
  if (stop && stop->load()) return fail(PictureResult::Stopped, Tr("中止しました"));
  std::vector<detect::Box> asked;
  for (const detect::Box& b : boxes) {
    unsigned kind = 0;
    switch (b.kind) {
      case detect::Kind::Face: kind = kFaces; break;
      case detect::Kind::Text: kind = kText; break;
      case detect::Kind::Code: kind = kCodes; break;
      case detect::Kind::Private: kind = kPrivate; break;
      default: break;  // rows of strokes: only the check of what stays readable reads them
    }
    if (!(o.kinds & kind)) continue;
    asked.push_back(b);
    if (kind == kText && !(b.confidence >= detect::kTextMinConfidence)) continue;
    Found found;
    found.kind = kind;
    if (kind == kPrivate) {
      found.detail = DetailName(b.detail);
      found.continued = b.continued;
    }
    found.box = PictureBox(b);
    found.confidence = b.confidence;
    r.found.push_back(found);
  }
  const ProposedFrames proposed = ProposeFrames(asked, w, h, settings.frames);
  r.faces = proposed.faces;
  r.texts = proposed.texts;
  r.codes = proposed.codes;
  r.details.assign(proposed.details.begin(), proposed.details.end());
  for (int n : proposed.details) r.privates += n;
  settings.frames.insert(settings.frames.end(), proposed.frames.begin(), proposed.frames.end());
  r.frames = settings.frames;

  if (o.mode == Options::Check) {
    if (checkReadable) r.readable = ReadableWords(boxes, settings.frames, !o.outside, w, h);
    return r;
  }

  QImage picture = compose::CreateOutputBitmap(holder.bitmap, settings);
  holder = CBitmapHolder();  // the picture's memory is free for the encoder
  if (picture.isNull()) return fail(PictureResult::WriteFailed, Tr("メモリが足りないため隠せません"));
  const QByteArray format = compose::FormatForPath(output);
  if (!compose::WriteImageFile(output, picture, format)) {
    return fail(PictureResult::WriteFailed, Tr("%1: セーブできません。").arg(PrintableName(output)));
  }
  r.output = output;
  return r;
}

namespace {

// Set by Ctrl+C: no further picture is started.
std::atomic<bool> g_stop{false};

// Names to work on, in order: those of the arguments, then those read from
// standard input while the work goes on (a bounded queue, so that a list of
// millions costs no memory).
class NameQueue {
 public:
  void Push(QString name) {
    std::unique_lock<std::mutex> hold(m_lock);
    // A stopped run takes no more names; the signal cannot wake this wait,
    // so it looks now and then.
    while (!m_room.wait_for(hold, std::chrono::milliseconds(100), [&] { return m_names.size() < kRoom; })) {
      if (g_stop.load()) return;
    }
    m_names.push_back({m_next++, std::move(name)});
    m_ready.notify_one();
  }
  void Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_ready.notify_all();
  }
  // False when every name was handed out and no more will come.
  bool Pop(qint64& index, QString& name) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_ready.wait(hold, [&] { return !m_names.empty() || m_closed; });
    if (m_names.empty()) return false;
    index = m_names.front().first;
    name = std::move(m_names.front().second);
    m_names.pop_front();
    m_room.notify_one();
    return true;
  }
  // How many names there are in all, once no more will come or when they
  // were all known beforehand (Expect); else -1.
  qint64 Total() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closed ? m_next : m_expected;
  }
  void Expect(qint64 count) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_expected = count;
  }

 private:
  static constexpr size_t kRoom = 4096;
  std::mutex m_lock;
  std::condition_variable m_ready, m_room;
  std::deque<std::pair<qint64, QString>> m_names;
  qint64 m_next = 0, m_expected = -1;
  bool m_closed = false;
};

QString CountsText(const Options& o, int faces, int texts, int codes, int privates,
                   const std::vector<int>& details = {}) {
  QStringList parts;
  if (o.kinds & kFaces) parts << LoadString(ids::IDS_DETECT_FACES).arg(faces);
  if (o.kinds & kText) parts << LoadString(ids::IDS_DETECT_TEXTS).arg(texts);
  if (o.kinds & kCodes) parts << LoadString(ids::IDS_DETECT_CODES).arg(codes);
  if (o.kinds & kPrivate) {
    // Of one picture, by kind of detail, as the window's status bar names them.
    QStringList each;
    for (size_t i = 0; i < details.size(); ++i) {
      if (details[i] > 0) each << LoadString(ids::IDS_DETAIL_FIRST + int(i)).arg(details[i]);
    }
    parts << Tr("個人情報 %1").arg(privates) + (each.isEmpty() ? QString() : Tr("（%1）").arg(each.join(Tr("、"))));
  }
  return parts.join(Tr("、"));
}

// What the user sees while it runs: on a terminal a bar of pictures done,
// the current one and the time left, redrawn in place; otherwise plain
// lines. Failures always, one line each; everything else not with --quiet.
class Progress {
 public:
  Progress(const Options& o, NameQueue& names) : m_options(o), m_names(names) {
    m_bar = !o.quiet && ::isatty(STDERR_FILENO);
    m_lines = !::isatty(STDOUT_FILENO);
    m_start = std::chrono::steady_clock::now();
  }

  void Started(const QString& file) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_current = file;
    Draw(false);
  }

  void Finished(const PictureResult& r) {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_done;
    if (r.status == PictureResult::Stopped) {
      // The summary says the run was stopped.
    } else if (r.status != PictureResult::Done) {
      // The window's file messages name the file themselves.
      const QString name = PrintableName(r.file);
      Print(stderr, r.reasonNamesFile ? QStringLiteral("velmora: %1").arg(r.reason)
                                            : QStringLiteral("velmora: %1: %2").arg(name, r.reason));
    } else if (!m_options.quiet) {
      const QString counts = CountsText(m_options, r.faces, r.texts, r.codes, r.privates, r.details);
      QString line;
      if (m_options.mode == Options::Check) {
        line = PrintableName(r.file) + Tr(": ") +
               (r.FoundAny() || counts.isEmpty() ? counts : LoadString(ids::IDS_DETECT_NONE));
        if (!r.readable.empty()) {
          line += Tr("、ぼかし・モザイクでは読み戻せるおそれのある文字 %1 個").arg(int(r.readable.size()));
        }
        // The findings are the check's result: they show on a terminal too.
        Print(stdout, line);
      } else if (m_lines) {
        line = PrintableName(r.file) + Tr(" → ") + PrintableName(r.output);
        if (!counts.isEmpty()) line += Tr("（%1）").arg(counts);
        Print(stdout, line);
      }
    }
    Draw(true);
  }

  void End() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bar && m_shown) std::fputs("\r\033[K", stderr);
    m_shown = false;
  }

 private:
  void Print(std::FILE* to, const QString& line) {
    if (m_bar && m_shown) std::fputs("\r\033[K", stderr);
    m_shown = false;
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
    std::fflush(to);
    Draw(true);
  }

  void Draw(bool force) {
    if (!m_bar) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_shown && now - m_drawn < std::chrono::milliseconds(100)) return;
    m_drawn = now;
    const qint64 total = m_names.Total();
    QString line;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    if (total > 0) {
      constexpr int kWidth = 24;
      const int filled = int(kWidth * m_done / total);
      line = QStringLiteral("[%1%2] %3/%4")
                 .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('-')))
                 .arg(m_done)
                 .arg(total);
      if (m_done > 0 && m_done < total) {
        const int left = int(seconds / m_done * (total - m_done) + 0.5);
        line += Tr(" 残り %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
      }
    } else {
      line = QStringLiteral("%1/?").arg(m_done);
    }
    QString current = m_current;
    if (current.size() > 40) current = QStringLiteral("…") + current.right(39);
    line += QStringLiteral("  ") + current;
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_shown = true;
  }

  const Options& m_options;
  NameQueue& m_names;
  std::mutex m_lock;
  bool m_bar = false, m_lines = false, m_shown = false;
  qint64 m_done = 0;
  QString m_current;
  std::chrono::steady_clock::time_point m_start, m_drawn;
};

QString KindName(unsigned kind) {
  switch (kind) {
    case kFaces: return QStringLiteral("face");
    case kText: return QStringLiteral("text");
    case kCodes: return QStringLiteral("code");
    default: return QStringLiteral("private");
  }
}

QJsonArray BoxJson(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonObject ReportEntry(const PictureResult& r) {
  QJsonObject p;
  p.insert(QLatin1String("file"), r.file);
  if (r.width > 0) {
    p.insert(QLatin1String("width"), r.width);
    p.insert(QLatin1String("height"), r.height);
  }
  QJsonArray found;
  for (const Found& f : r.found) {
    QJsonObject o;
    o.insert(QLatin1String("kind"), KindName(f.kind));
    if (!f.detail.isEmpty()) o.insert(QLatin1String("detail"), f.detail);
    if (f.continued) o.insert(QLatin1String("continued"), true);
    o.insert(QLatin1String("box"), BoxJson(f.box));
    o.insert(QLatin1String("confidence"), std::round(double(f.confidence) * 1000.0) / 1000.0);
    found.append(o);
  }
  p.insert(QLatin1String("found"), found);
  std::vector<PixelFrame> frames;
  for (const BlurFrame& f : r.frames) frames.push_back(ToPixelFrame(f, r.width, r.height));
  p.insert(QLatin1String("frames"), FramesToJson(frames));
  if (!r.readable.empty()) {
    QJsonArray readable;
    for (const QRect& q : r.readable) readable.append(BoxJson(q));
    p.insert(QLatin1String("readable"), readable);
  }
  if (!r.output.isEmpty()) p.insert(QLatin1String("output"), r.output);
  if (r.status != PictureResult::Done) p.insert(QLatin1String("error"), r.reason);
  return p;
}

void OnStopSignal(int) { g_stop.store(true); }

// Ctrl+C and a polite kill stop the run; a second one ends it at once.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a read of names waiting on standard input returns
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    sigaction(signal, &action, &before);
    // A signal the caller ignores (nohup, a shell's background job) stays ignored.
    if (before.sa_handler == SIG_IGN) sigaction(signal, &before, nullptr);
  }
}

int UsableCpus() { return imaging::UsableProcessors(); }

// Reads names from standard input: one a line, or NUL-terminated with -0.
void ReadNames(NameQueue& names, bool nul) {
  char* line = nullptr;
  size_t room = 0;
  ssize_t got;
  while (!g_stop.load() && (got = ::getdelim(&line, &room, nul ? '\0' : '\n', stdin)) > 0) {
    if (line[got - 1] == (nul ? '\0' : '\n')) --got;
    if (got > 0) names.Push(QFile::decodeName(QByteArray(line, qsizetype(got))));
  }
  std::free(line);
}

}  // namespace

int RunBatch(const Options& o) {
  if (o.kinds != 0) {
    const std::string missing = detect::MissingData();
    if (!missing.empty()) {
      std::fprintf(stderr, "velmora: %s\n",
                   LoadString(ids::IDS_DETECT_NO_DATA).arg(QString::fromStdString(missing)).toLocal8Bit().constData());
      return 1;
    }
  }
  // The frames file, read whole before any picture: a file that is not
  // what a report looks like stops the run.
  std::map<QString, FramesEntry> given;
  std::vector<QString> givenOrder;
  if (!o.framesFile.isEmpty()) {
    QFile f(o.framesFile);
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "velmora: %s\n", ReadFailure(o.framesFile).toLocal8Bit().constData());
      return 2;
    }
    const FramesFile file = ParseFramesFile(f.read(kMaxFramesFileBytes + 1));
    if (!file.error.isEmpty()) {
      std::fprintf(stderr, "velmora: %s: %s\n", PrintableName(o.framesFile).toLocal8Bit().constData(),
                   file.error.toLocal8Bit().constData());
      return 2;
    }
    for (const FramesEntry& e : file.pictures) {
      const QString key = QFileInfo(e.file).absoluteFilePath();
      auto [it, fresh] = given.emplace(key, e);
      if (fresh) {
        givenOrder.push_back(e.file);
      } else {
        it->second.frames.insert(it->second.frames.end(), e.frames.begin(), e.frames.end());
      }
    }
  }
  if (o.kinds & kPrivate) {
    // The window's own list of words, and the run's.
    std::vector<std::string> words;
    for (const QString& w : ReadWordList()) words.push_back(w.toStdString());
    if (!o.wordsFile.isEmpty()) {
      QFile f(o.wordsFile);
      constexpr qint64 kMaxWordsBytes = qint64(1) << 20;
      if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxWordsBytes) {
        std::fprintf(stderr, "velmora: %s\n", ReadFailure(o.wordsFile).toLocal8Bit().constData());
        return 2;
      }
      for (std::string& w : detect::ParseWordList(f.read(kMaxWordsBytes).toStdString())) words.push_back(std::move(w));
    }
    detect::SetUserWords(std::move(words));
  }
  if (!o.outputDir.isEmpty() && o.mode == Options::Hide && !QDir().mkpath(o.outputDir)) {
    std::fprintf(stderr, "velmora: %s\n",
                 Tr("フォルダー %1 を作れません").arg(PrintableName(o.outputDir)).toLocal8Bit().constData());
    return 2;
  }

  NameQueue names;
  if (!o.readStdin) names.Expect(o.files.isEmpty() ? qint64(givenOrder.size()) : o.files.size());
  Progress progress(o, names);
  CatchStopSignals();
  const int jobs = o.jobs > 0 ? o.jobs : UsableCpus();
  const qint64 available = imaging::AvailableMemory();
  MemoryGate gate(available > 0 ? available * 3 / 4 : qint64(8) << 30);
  OutputClaims claims;
  std::mutex resultsLock;
  std::vector<std::pair<qint64, PictureResult>> kept;  // for the report
  std::atomic<int> written{0}, unreadable{0}, unwritten{0}, withFindings{0};
  std::atomic<int> faces{0}, texts{0}, codes{0}, privates{0};

  std::vector<std::thread> workers;
  for (int i = 0; i < jobs; ++i) {
    workers.emplace_back([&] {
      qint64 index;
      QString file;
      while (!g_stop.load() && names.Pop(index, file)) {
        progress.Started(file);
        // The size from the header, to take the picture's share of memory
        // before it is read; unknown sizes take a job's share.
        QSize size;
        {
          QFile head(file);
          if (head.open(QIODevice::ReadOnly)) size = imaging::ClaimedPictureSize(head.read(256 * 1024));
        }
        const qint64 picture = size.isValid() ? qint64(kWorkingSetFactor * 4.0 * double(size.width()) * size.height())
                                            : qint64(8) << 20;
        const qint64 bytes = picture + (o.kinds != 0 || o.mode == Options::Check ? kSearchBytes : 0);
        gate.Acquire(bytes);
        const auto g = given.find(QFileInfo(file).absoluteFilePath());
        PictureResult r = ProcessPicture(o, file, g == given.end() ? nullptr : &g->second, claims, &g_stop);
        gate.Release(bytes);
        if (r.status == PictureResult::ReadFailed) ++unreadable;
        else if (r.status == PictureResult::WriteFailed) ++unwritten;
        else if (r.status == PictureResult::Done && o.mode == Options::Hide) ++written;
        if (r.status == PictureResult::Done && r.FoundAny()) ++withFindings;
        faces += r.faces;
        texts += r.texts;
        codes += r.codes;
        privates += r.privates;
        progress.Finished(r);
        if (!o.reportFile.isEmpty()) {
          std::lock_guard<std::mutex> hold(resultsLock);
          kept.emplace_back(index, std::move(r));
        }
      }
    });
  }
  for (const QString& f : o.files) {
    if (!g_stop.load()) names.Push(f);
  }
  if (o.files.isEmpty() && !o.readStdin) {
    for (const QString& f : givenOrder) {
      if (!g_stop.load()) names.Push(f);
    }
  }
  if (o.readStdin) ReadNames(names, o.nulNames);
  names.Close();
  for (std::thread& t : workers) t.join();
  progress.End();
  const qint64 total = names.Total();

  bool reportFailed = false;
  if (!o.reportFile.isEmpty()) {
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonArray pictures;
    for (const auto& [index, r] : kept) pictures.append(ReportEntry(r));
    QJsonObject root;
    root.insert(QLatin1String("mode"), o.mode == Options::Hide ? QLatin1String("hide") : QLatin1String("check"));
    static const char* const styles[] = {"blur", "mosaic", "fill", "surroundings"};
    root.insert(QLatin1String("style"), QLatin1String(styles[std::clamp(o.style, 0, 3)]));
    root.insert(QLatin1String("level"), o.level);
    root.insert(QLatin1String("outside"), o.outside);
    root.insert(QLatin1String("pictures"), pictures);
    QSaveFile report(o.reportFile);
    reportFailed = !report.open(QIODevice::WriteOnly) || report.write(QJsonDocument(root).toJson()) < 0 ||
                   !report.commit();
    if (reportFailed) {
      std::fprintf(stderr, "velmora: %s: %s\n", PrintableName(o.reportFile).toLocal8Bit().constData(),
                   Tr("セーブできません。").toLocal8Bit().constData());
    }
  }

  if (!o.quiet) {
    const QString counts = CountsText(o, faces, texts, codes, privates);
    QString summary = o.mode == Options::Hide ? Tr("%1 枚を隠しました").arg(written.load())
                                              : Tr("%1 枚を確かめました").arg(total - unreadable);
    if (!counts.isEmpty()) summary += Tr("（%1）").arg(counts);
    if (o.mode == Options::Check) summary += Tr("、%1 枚で見つかりました").arg(withFindings.load());
    if (unreadable > 0) summary += Tr("、%1 枚は読めませんでした").arg(unreadable.load());
    if (unwritten > 0) summary += Tr("、%1 枚は書けませんでした").arg(unwritten.load());
    if (g_stop.load()) summary += Tr("。中止しました");
    std::fprintf(stderr, "%s\n", summary.toLocal8Bit().constData());
  }
  if (g_stop.load()) return 130;
  if (unreadable > 0 || unwritten > 0 || reportFailed) return 1;
  if (o.mode == Options::Check && withFindings > 0) return 1;
  return 0;
}

}  // namespace cli
