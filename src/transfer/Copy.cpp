#include "transfer/Copy.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "framework/WaitCursor.h"
#include "imaging/ImageOps.h"
#include "imaging/PngEncoder.h"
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

// Writes `bytes` to a new file beside `path` and renames it over `path`.
// Whatever stood at `path` (the previous copy, or a link someone planted
// there) is replaced as a name, never written through: the new file is
// created exclusively, and a rename does not follow a link at its target.
bool ReplaceFile(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return false;
  QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
  if (!temp.open()) return false;
  if (temp.write(bytes) != bytes.size() || !temp.flush()) return false;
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

}  // namespace

QString GetTempCopyPath() {
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
  // Both are per-user folders there.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
  // The shared /tmp would let another user plant the name first; the
  // runtime folder belongs to this user alone (Qt checks owner and mode).
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
  if (folder.isEmpty()) return QString();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + QLatin1String(kTempCopyFileName);
}

void OnEditCopy(CKelvoDoc& doc) {
  if (!doc.history.current) return;
  CWaitCursor wait;
  QImage picture;
  bool fileWritten = false;
  const QString path = GetTempCopyPath();
  const bool canEncode = imaging::FindEncoder("image/png").index >= 0;
  // The picture and its file are made on a worker thread while the window
  // stays alive; the clipboard is filled here, afterwards.
  RunBusy(QString::fromUtf8("コピーしています…"), [&] {
    picture = doc.CreateOutputBitmap();
    if (picture.isNull()) return;
    // The file carries the document's resolution when it has one; the image
    // data stays the bare pixels.
    QImage forFile = picture;
    if (doc.resolutionX != 0.0f && doc.resolutionY != 0.0f) {
      forFile.setDotsPerMeterX(qRound(doc.resolutionX / 0.0254));
      forFile.setDotsPerMeterY(qRound(doc.resolutionY / 0.0254));
    }
    const QByteArray png = canEncode ? imaging::EncodePng(forFile) : QByteArray();
    fileWritten = !png.isEmpty() && ReplaceFile(path, png);
  });
  if (picture.isNull()) return;

  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;
  auto* mime = new QMimeData;
  mime->setImageData(picture);
  if (fileWritten) {
    const QUrl url = QUrl::fromLocalFile(path);
    mime->setUrls({url});
    // File managers of GNOME lineage paste files from this list only.
    mime->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
  }
  clipboard->setMimeData(mime, QClipboard::Clipboard);
}

void RemoveTempCopyFile() {
  const QString path = GetTempCopyPath();
  if (path.isEmpty()) return;
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;  // the clipboard can't be read: keep the file
  bool remove = true;
  const std::optional<QList<QUrl>> files = CDataObject(clipboard->mimeData(QClipboard::Clipboard)).Files();
  if (files && !files->isEmpty() && files->front().isLocalFile()) {
    remove = !SameName(files->front().toLocalFile(), path);
  }
  if (remove) QFile::remove(path);
}
