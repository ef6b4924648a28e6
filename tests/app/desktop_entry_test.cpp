// The desktop entry offers the program for picture types in file managers'
// "Open with": every type it lists must really open when the file manager
// passes the file on the command line.
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QSettings>
#include <gtest/gtest.h>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

QStringList DesktopEntryMimeTypes() {
  QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/resources/example.velmora.Velmora.desktop"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith("MimeType=")) {
      return QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
  }
  return {};
}

// Qt writes no GIF; this is a 3 × 2 red one.
const unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x02, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x02, 0x02, 0x84, 0x5f, 0x00, 0x3b};

// A file of the MIME type, named with the type's usual suffix: 3 × 2
// pixels, or for the HEIF family (which Qt does not write) a 48 × 32 one
// from the test data. `size` gets its size.
QString WritePicture(const TempDir& dir, const QString& mimeType, QSize* size) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
  if (!type.isValid() || type.preferredSuffix().isEmpty()) return {};
  const QString path = dir.file(QStringLiteral("pic.") + type.preferredSuffix());
  *size = QSize(3, 2);
  QByteArray bytes;
  if (mimeType == QLatin1String("image/heic") || mimeType == QLatin1String("image/heif") ||
      mimeType == QLatin1String("image/avif")) {
    QFile sample(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/heif/plain.") +
                 (mimeType == QLatin1String("image/avif") ? QStringLiteral("avif") : QStringLiteral("heic")));
    if (!sample.open(QIODevice::ReadOnly)) return {};
    bytes = sample.readAll();
    *size = QSize(48, 32);
  } else if (mimeType == QLatin1String("image/gif")) {
    bytes = QByteArray(reinterpret_cast<const char*>(kGif), sizeof kGif);
  } else {
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeType.toLatin1());
    if (formats.isEmpty()) return {};
    bytes = testing_support::EncodeImage(testing_support::PatternImage(3, 2), formats.front().constData());
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

TEST(DesktopEntry, EveryListedTypeOpensFromTheCommandLine) {
  const QStringList types = DesktopEntryMimeTypes();
  ASSERT_FALSE(types.isEmpty()) << "no MimeType in the desktop entry";
  for (const QString& mimeType : types) {
    SCOPED_TRACE(mimeType.toStdString());
    TempDir dir;
    QSize size;
    const QString path = WritePicture(dir, mimeType, &size);
    ASSERT_FALSE(path.isEmpty()) << "cannot make a picture of this type";
    {
      CKelvoApp app({"velmora", path});
      ASSERT_TRUE(app.InitInstance());
      ASSERT_TRUE(app.Document()->history.current);
      const QImage& shown = app.Document()->history.current->image->bitmap;
      EXPECT_EQ(shown.size(), size);
      EXPECT_EQ(app.MainFrame()->windowTitle(),
                QFileInfo(path).fileName() + QStringLiteral(" - Velmora"));
      app.ExitInstance();
    }
    QSettings(QStringLiteral("Brindlewick"), QStringLiteral("Velmora")).clear();
  }
}

}  // namespace
