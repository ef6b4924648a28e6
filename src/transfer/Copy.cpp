#include "transfer/Copy.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#if defined(Q_OS_UNIX)
#include <signal.h>
#include <sys/types.h>
#endif

#include "document/Compose.h"
#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "framework/MessageBox.h"
#include "framework/StringTable.h"
#include "framework/WaitCursor.h"
#include "imaging/ImageOps.h"
#include "imaging/PictureMemory.h"
#include "imaging/PngEncoder.h"
#include "resources/ids.h"
#include "transfer/DataObject.h"

namespace {

QClipboard* Clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                      : nullptr;
}

std::filesystem::path FsPath(const QString& path) {
#if defined(Q_OS_WIN)
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Writes a new file beside `path` through `write` and renames it over
// `path`. Whatever stood at `path` (the previous copy, or a link someone
// planted there) is replaced as a name, never written through: the new file
// is created exclusively, and a rename does not follow a link at its target.
bool ReplaceFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
  if (path.isEmpty()) return false;
  QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
  if (!temp.open()) return false;
  if (!write(temp) || !temp.flush()) return false;
  temp.close();
  std::error_code error;
  std::filesystem::rename(FsPath(temp.fileName()), FsPath(path), error);
  if (error) return false;
  temp.setAutoRemove(false);  // it has become `path`
  return true;
}

// Names compared as the clean-up needs: the letters A to Z without case,
// every other character exactly.
bool SameName(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= u'a' && x <= u'z') x = char16_t(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = char16_t(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

// What a copy leaves on the clipboard: a few formats, each made once on the
// worker. Every request, however often another program asks (clipboard
// managers ask after each copy), is answered from these bytes: nothing is
// encoded on the user-interface thread. The PNG is the copy file's own
// bytes, read from it when asked for rather than held a second time in
// memory beside the BMP. The BMP only spares a reader the PNG's decoding:
// when a step needs its memory it goes (see imaging::ReleaseSpareMemory),
// and the PNG alone is offered from then on.
class PreparedCopy : public QMimeData {
 public:
  ~PreparedCopy() override {
    if (m_spare) imaging::RemoveSpareMemory(m_spare);
  }
  void Add(const QString& format, const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formats << format;
    m_bytes << bytes;
  }
  // `format` is the file at `path` as it is now (`size` bytes, written at
  // `modified`); a file changed or gone since answers nothing.
  void AddFile(const QString& format, const QString& path, qint64 size, const QDateTime& modified) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_formats << format;
    m_bytes << QByteArray();
    m_file = {format, path, size, modified};
  }
  // Registers `format` as memory that may go when a step needs it.
  void AddSpare(const QString& format) {
    m_spare = imaging::AddSpareMemory([this, format] { Drop(format); });
  }
  bool Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_formats.isEmpty();
  }
  QStringList formats() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_formats;
  }
  bool hasFormat(const QString& format) const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_formats.contains(format);
  }

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    QByteArray bytes;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const qsizetype index = m_formats.indexOf(format);
      if (index < 0) return QVariant();
      bytes = m_bytes[index];  // shared: a transfer under way keeps it alive
    }
    if (format == m_file.format) bytes = m_file.Read();
    // The file list asked for as addresses (urls()): Qt's own conversion of
    // the bytes into them differs between its versions (6.8 gives none), so
    // the list is made here from the same bytes that other programs get.
    if (format == QLatin1String("text/uri-list") &&
        (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl)) {
      QVariantList urls;
      for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray address = line.trimmed();
        if (!address.isEmpty() && !address.startsWith('#')) urls << QUrl::fromEncoded(address);
      }
      return type.id() == QMetaType::QUrl ? urls.value(0) : QVariant(urls);
    }
    if (bytes.isEmpty()) return QVariant();
    return QVariant(bytes);
  }

 private:
  // Called on whichever thread needs the room.
  void Drop(const QString& format) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const qsizetype index = m_formats.indexOf(format);
    if (index < 0) return;
    m_formats.removeAt(index);
    m_bytes.removeAt(index);
  }

  // A format answered from a file. Its bytes are read afresh for each
  // request, into memory the request owns: a transfer under way keeps them
  // even when the next copy replaces the file.
  struct FileFormat {
    QString format, path;
    qint64 size = -1;
    QDateTime modified;
    QByteArray Read() const {
      QFile file(path);
      const QFileInfo info(path);
      if (!info.isFile() || info.size() != size || info.lastModified() != modified) return QByteArray();
      if (!file.open(QIODevice::ReadOnly)) return QByteArray();
      QByteArray bytes = file.readAll();
      return bytes.size() == size ? bytes : QByteArray();
    }
  };

  mutable std::mutex m_mutex;  // the formats may be dropped on a worker thread
  QStringList m_formats;
  QList<QByteArray> m_bytes;
  FileFormat m_file;  // set before the clipboard has it, read only from then on
  int m_spare = 0;
};

// Where the rows of the copy's BMP start: after its 54 bytes of headers and
// two bytes of padding, so that each row starts on a 4-byte boundary, as
// the rows of a picture must. The finished picture is composed straight
// into them, the PNG encoded from there, and the rows are then turned
// bottom-up in place: the copy holds the finished pixels once, not as a
// picture and a BMP of it side by side.
constexpr qint64 kBmpRowsAt = 56;

// The file of a BMP whose rows, top-down, the caller fills through the
// image ComposedBmp::picture gives; Finish turns it into the BMP file.
class ComposedBmp {
 public:
  ComposedBmp(int width, int height)
      : m_rowBytes((qint64(width) * 3 + 3) & ~qint64(3)),
        m_file(qsizetype(kBmpRowsAt + m_rowBytes * height), Qt::Uninitialized),
        m_picture(reinterpret_cast<uchar*>(m_file.data() + kBmpRowsAt), width, height, qsizetype(m_rowBytes),
                  imaging::kOutputFormat) {}
  QImage& picture() { return m_picture; }

  // The BMP of the picture's pixels and resolution; empty when it can't be.
  QByteArray Finish() {
    const QByteArray header = compose::BmpHeader(m_picture, kBmpRowsAt);
    if (header.isEmpty()) return QByteArray();
    std::memcpy(m_file.data(), header.constData(), std::size_t(kBmpRowsAt));
    const int h = m_picture.height();
    const std::size_t used = std::size_t(m_picture.width()) * 3, pad = std::size_t(m_rowBytes) - used;
    std::vector<char> row(used);
    char* rows = m_file.data() + kBmpRowsAt;
    for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
      char* a = rows + qint64(top) * m_rowBytes;
      char* b = rows + qint64(bottom) * m_rowBytes;
      // The padding would otherwise carry whatever the memory held before.
      std::memset(a + used, 0, pad);
      std::memset(b + used, 0, pad);
      if (a == b) break;
      std::memcpy(row.data(), a, used);
      std::memcpy(a, b, used);
      std::memcpy(b, row.data(), used);
    }
    m_picture = QImage();  // its rows are no longer top-down
    return std::move(m_file);
  }

 private:
  qint64 m_rowBytes;
  QByteArray m_file;
  QImage m_picture;  // over m_file's rows, which it does not own
};

// Whether the program with this process id still runs. A process of
// another user counts as running: its file is not ours to judge.
bool ProcessRuns(qint64 pid) {
#if defined(Q_OS_UNIX)
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
  (void)pid;
  return true;  // no cheap check: kept, the folder is the user's own
#endif
}

// The copy file names: the fixed part, then the running program's process
// id, so that two programs running at once never write over each other's
// file while a clipboard entry still names it.
constexpr char kTempCopySuffix[] = ".tmp.png";

QString TempCopyFolder() {
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
  // Both are per-user folders there.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
  // The shared /tmp would let another user plant the name first; the
  // runtime folder belongs to this user alone (Qt checks owner and mode).
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

}  // namespace

QString GetTempCopyPath() {
  const QString folder = TempCopyFolder();
  if (folder.isEmpty()) return QString();
  return folder + QLatin1String(kTempCopyFilePrefix) + QLatin1Char('.') +
         QString::number(QCoreApplication::applicationPid()) + QLatin1String(kTempCopySuffix);
}

void OnEditCopy(CKelvoDoc& doc) {
  if (!doc.history.current || !doc.history.current->image) return;
  std::optional<CWaitCursor> wait(std::in_place);
  bool made = false, fileWritten = false;
  QByteArray png, bmp;
  qint64 fileSize = -1;
  QDateTime fileModified;
  const QString path = GetTempCopyPath();
  const bool canEncode = imaging::FindEncoder("image/png").index >= 0;
  const int width = doc.history.current->image->width, height = doc.history.current->image->height;
  // The picture, its file and every format offered are made on a worker
  // thread while the window stays alive; the clipboard is filled here,
  // afterwards, with the bytes made there.
  RunBusy(QString::fromUtf8("コピーしています…"), [&] {
    // Spares would sit idle beside the new copy: a block kept for the next
    // save (the BMP is no picture block), the BMP of the copy before this
    // one (which this one replaces; its PNG stays on offer if this fails).
    imaging::ReleaseSpareMemory();
    ComposedBmp composed(width, height);
    QImage& picture = composed.picture();
    if (!doc.ComposeOutputInto(picture)) return;
    made = true;
    // The formats carry the document's resolution when it has one.
    if (doc.resolutionX != 0.0f && doc.resolutionY != 0.0f) {
      picture.setDotsPerMeterX(qRound(doc.resolutionX / 0.0254));
      picture.setDotsPerMeterY(qRound(doc.resolutionY / 0.0254));
    }
    if (canEncode) {
      // The PNG goes straight into the file as it is made; only without a
      // file is it kept whole in memory.
      fileWritten = ReplaceFile(path, [&picture](QIODevice& file) { return imaging::WritePng(file, picture); });
      if (fileWritten) {
        const QFileInfo info(path);
        fileSize = info.size();
        fileModified = info.lastModified();
      } else {
        png = imaging::EncodePng(picture);
      }
    }
    bmp = composed.Finish();
  });
  if (!made) {
    // With a picture, only memory can be missing (for the hidden copy the
    // finished picture is drawn from): said, as a step that ran out of it is.
    wait.reset();
    AfxMessageBox(AfxLoadString(ids::IDS_OUT_OF_MEMORY), MB_OK);
    return;
  }

  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;
  auto* mime = new PreparedCopy;
  // The PNG offered is the file's own bytes.
  if (fileWritten) {
    mime->AddFile(QStringLiteral("image/png"), path, fileSize, fileModified);
  } else {
    mime->Add(QStringLiteral("image/png"), png);
  }
  mime->Add(QStringLiteral("image/bmp"), bmp);
  if ((fileWritten || !png.isEmpty()) && !bmp.isEmpty()) mime->AddSpare(QStringLiteral("image/bmp"));
  png = bmp = QByteArray();  // the clipboard's own from here
  if (fileWritten) {
    const QUrl url = QUrl::fromLocalFile(path);
    mime->Add(QStringLiteral("text/uri-list"), url.toEncoded() + "\r\n");
    // File managers of GNOME lineage paste files from this list only.
    mime->Add(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
  }
  if (mime->Empty()) {
    delete mime;
    return;
  }
  clipboard->setMimeData(mime, QClipboard::Clipboard);
}

void RemoveTempCopyFile() {
  const QString own = GetTempCopyPath();
  if (own.isEmpty()) return;
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;  // the clipboard can't be read: keep the files
  QString named;
  const std::optional<QList<QUrl>> files = CDataObject(clipboard->mimeData(QClipboard::Clipboard)).Files();
  if (files && !files->isEmpty() && files->front().isLocalFile()) named = files->front().toLocalFile();
  // This program's own file, and those of programs that have ended (or
  // of versions that used one name for all); never a running one's.
  const QString folder = TempCopyFolder();
  const QString prefix = QLatin1String(kTempCopyFilePrefix), suffix = QLatin1String(kTempCopySuffix);
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
  for (const QString& name : entries) {
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() < prefix.size() + suffix.size()) continue;
    const QString path = folder + name;
    const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    bool ours = path == own || middle.isEmpty();
    if (!ours && middle.startsWith(QLatin1Char('.'))) {
      bool number = false;
      const qint64 pid = middle.mid(1).toLongLong(&number);
      ours = number && !ProcessRuns(pid);
    }
    if (ours && !SameName(named, path)) QFile::remove(path);
  }
}
