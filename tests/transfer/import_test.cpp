// Pictures from drop and clipboard data: which formats are read, in which
// order, what each must hold to count, and the quick test that decides
// whether a paste or a drop is offered at all. Real QMimeData, real files.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "document/BitmapHolder.h"
#include "imaging/ClipboardBlocks.h"
#include "transfer/Import.h"
#include "transfer_support.h"

namespace {

using testing_support::TempDir;
using namespace transfer_testing;

const QString kDescriptorW = QStringLiteral("FileGroupDescriptorW");
const QString kContents = QStringLiteral("FileContents");

TEST(HasImageExtension, NamesAndTheirVerdicts) {
  struct Case {
    const char* name;
    bool image;
  } const cases[] = {
      {"Photo.JPG", true},       {"scan.tiff.zip", false},  {"picture.exif", true},
      // A name one character longer than the extension, that character a dot.
      {".png", true},            {"a.png", true},           {"png", false},
      {"clip.webp", true},       {"x.JPEG", true},          {"x.Tif", true},
      {"IMG_0001.HEIC", true},   {"a.heif", true},          {"a.avif", true},
      {"a.heics", false},        {"a.svg", false},
      {"x.tiff", true},          {"x.gif", true},           {"x.bmp", true},
      {"x_png", false},          {"x.png ", false},         {"", false},
      {"/home/u/a.b/c", false},  {"C:\\Pictures\\a.GiF", true},
      {"写真.ＰＮＧ", false},  // full-width letters are not ASCII
      {"写真.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasImageExtension(QString::fromUtf8(c.name)), c.image);
  }
}

// Data offering each format, built the way the platform hands it over.
class Import : public ::testing::Test {
 protected:
  // A distinct picture per format, so the winner can be told.
  const QImage virtualPicture = PatternImage(12, 7);
  const QImage filePicture = PatternImage(9, 11).mirrored(true, false);
  const QImage bitmapPicture = PatternImage(6, 5).mirrored(false, true);
  const QImage dibPicture = PatternImage(8, 3);

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return path;
  }
  // The file's pixels are stored lying on their side; the tag turns them.
  void AddFile(QMimeData& data) {
    const QString path = WriteFile(QStringLiteral("Photo.PNG"),
                                   PngWithOrientation(TurnedClockwise(filePicture).mirrored(true, true), 6));
    data.setUrls({QUrl::fromLocalFile(path)});
  }
  void AddVirtualFile(QMimeData& data, const QString& name = QStringLiteral("clip.png"),
                      const QString& descriptorFormat = kDescriptorW) {
    data.setData(descriptorFormat, imaging::EncodeFileGroupDescriptor({name}));
    data.setData(kContents, PngWithOrientation(TurnedClockwise(virtualPicture).mirrored(true, true), 6));
  }
  void AddBitmap(QMimeData& data) { data.setImageData(bitmapPicture); }
  void AddDib(QMimeData& data) { data.setData(QStringLiteral("image/bmp"), DibOf(dibPicture)); }

  // Imports `data`; the holder's picture, or null when nothing loaded.
  static QImage Imported(const QMimeData& data) {
    CBitmapHolder holder;
    if (!ImportFromDataObject(&data, &holder)) return QImage();
    EXPECT_GT(holder.pixelCount, 0);
    EXPECT_EQ(holder.bitmap.format(), QImage::Format_RGB32);
    return holder.bitmap;
  }

  TempDir dir;
};

// Turned upright: orientation 6 of a picture stored a quarter turn anticlockwise.
TEST_F(Import, EachFormatAloneLoadsItsPicture) {
  // The stored pixels really are on their side: without the turn they differ.
  ASSERT_NE(TurnedClockwise(filePicture).mirrored(true, true).size(), filePicture.size());
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> add;
    QImage expected;
  };
  const Case cases[] = {
      {"virtual file", [this](QMimeData& d) { AddVirtualFile(d); }, virtualPicture},
      {"virtual file, windows-mime name",
       [this](QMimeData& d) {
         AddVirtualFile(d, QStringLiteral("clip.png"),
                        QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptorW\""));
       },
       virtualPicture},
      {"one file", [this](QMimeData& d) { AddFile(d); }, filePicture},
      {"bitmap", [this](QMimeData& d) { AddBitmap(d); }, bitmapPicture},
      {"device-independent bitmap", [this](QMimeData& d) { AddDib(d); }, dibPicture},
      {"bitmap file as X11 programs offer it",
       [this](QMimeData& d) { d.setData(QStringLiteral("image/bmp"), Encode(dibPicture, "BMP")); },
       dibPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData data;
    c.add(data);
    EXPECT_TRUE(ImportFromDataObject(&data, nullptr));
    EXPECT_EQ(Imported(data), Rgb32(c.expected));
  }
}

TEST_F(Import, FormatsAreTriedInOrderAndAFailingOneFallsThrough) {
  // The virtual file's contents given as an undecodable block.
  const auto brokenVirtual = [this](QMimeData& d) {
    AddVirtualFile(d);
    d.setData(kContents, QByteArray("not a picture"));
  };
  const auto twoFiles = [this](QMimeData& d) {
    d.setUrls({QUrl::fromLocalFile(WriteFile("a.png", Encode(filePicture, "PNG"))),
               QUrl::fromLocalFile(WriteFile("b.png", Encode(filePicture, "PNG")))});
  };
  const auto missingFile = [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(dir.file("gone.png"))}); };
  const auto emptyBitmap = [](QMimeData& d) { d.setImageData(QImage()); };
  struct Case {
    const char* what;
    std::vector<std::function<void(QMimeData&)>> adds;
    QImage expected;  // null: nothing imports
  };
  const Case cases[] = {
      {"all four: the virtual file",
       {[this](QMimeData& d) { AddVirtualFile(d); }, [this](QMimeData& d) { AddFile(d); },
        [this](QMimeData& d) { AddBitmap(d); }, [this](QMimeData& d) { AddDib(d); }},
       virtualPicture},
      {"file, bitmap, DIB: the file",
       {[this](QMimeData& d) { AddFile(d); }, [this](QMimeData& d) { AddBitmap(d); },
        [this](QMimeData& d) { AddDib(d); }},
       filePicture},
      {"bitmap and DIB: the bitmap",
       {[this](QMimeData& d) { AddBitmap(d); }, [this](QMimeData& d) { AddDib(d); }},
       bitmapPicture},
      {"undecodable virtual file, then the file", {brokenVirtual, [this](QMimeData& d) { AddFile(d); }},
       filePicture},
      {"two files, then the bitmap", {twoFiles, [this](QMimeData& d) { AddBitmap(d); }}, bitmapPicture},
      {"two files alone", {twoFiles}, QImage()},
      {"a file that is gone, then the DIB", {missingFile, [this](QMimeData& d) { AddDib(d); }}, dibPicture},
      {"an empty bitmap, then the DIB", {emptyBitmap, [this](QMimeData& d) { AddDib(d); }}, dibPicture},
      {"undecodable virtual file alone", {brokenVirtual}, QImage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData data;
    for (const auto& add : c.adds) add(data);
    EXPECT_EQ(Imported(data), c.expected.isNull() ? QImage() : Rgb32(c.expected));
  }
}

// Without a target nothing is fetched beyond names: data that only a decode
// could reject still passes, names and counts that can't pass do not.
TEST_F(Import, TheQuickTestLooksAtNamesAndCountsOnly) {
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> add;
    bool offered;
  };
  const QString text = dir.file("notes.txt");
  const Case cases[] = {
      {"nothing", [](QMimeData&) {}, false},
      {"text", [](QMimeData& d) { d.setText("hello"); }, false},
      {"one image file that does not exist", [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(dir.file("x.jpg"))}); }, true},
      {"one text file", [text](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(text)}); }, false},
      {"one webp file", [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(dir.file("clip.webp"))}); }, true},
      {"one svg file", [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(dir.file("clip.svg"))}); }, false},
      {"a file named with localhost",
       [this](QMimeData& d) { d.setData("text/uri-list", "file://localhost" + QUrl::fromLocalFile(dir.file("a.png")).path().toUtf8()); },
       true},
      {"a file of another machine",
       [](QMimeData& d) { d.setData("text/uri-list", "file://elsewhere.invalid/home/u/a.png"); }, false},
      {"a relative file address", [](QMimeData& d) { d.setData("text/uri-list", "file:a.png"); }, false},
      {"a picture behind sftp", [](QMimeData& d) { d.setData("text/uri-list", "sftp://host/home/u/a.png"); }, false},
      {"two image files",
       [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(dir.file("a.png")), QUrl::fromLocalFile(dir.file("b.png"))}); },
       false},
      {"a picture on the web", [](QMimeData& d) { d.setUrls({QUrl("https://example.com/a.png")}); }, false},
      {"virtual webp file", [this](QMimeData& d) { AddVirtualFile(d, "clip.webp"); }, true},
      {"virtual svg file", [this](QMimeData& d) { AddVirtualFile(d, "clip.svg"); }, false},
      {"virtual file, contents unreadable", [](QMimeData& d) {
         d.setData(kDescriptorW, imaging::EncodeFileGroupDescriptor({"a.gif"}));
       }, true},
      {"two virtual files", [](QMimeData& d) {
         d.setData(kDescriptorW, imaging::EncodeFileGroupDescriptor({"a.gif", "b.gif"}));
       }, false},
      {"DIB that would not decode", [](QMimeData& d) { d.setData("image/bmp", "junk"); }, true},
      {"bitmap", [this](QMimeData& d) { AddBitmap(d); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData data;
    c.add(data);
    EXPECT_EQ(ImportFromDataObject(&data, nullptr), c.offered);
  }
  EXPECT_FALSE(ImportFromDataObject(nullptr, nullptr));
}

// The clipboard's quick test asks only whether a format is there at all.
TEST_F(Import, ClipboardOffersPasteForAnyFormatPresent) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> add;
    bool offered;
  };
  const Case cases[] = {
      {"text", [](QMimeData& d) { d.setText("hello"); }, false},
      {"two image files",
       [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(dir.file("a.png")), QUrl::fromLocalFile(dir.file("b.png"))}); },
       true},
      {"virtual file", [](QMimeData& d) { d.setData(kDescriptorW, QByteArray()); }, true},
      {"DIB", [](QMimeData& d) { d.setData("image/bmp", "junk"); }, true},
      {"bitmap", [this](QMimeData& d) { AddBitmap(d); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* data = new QMimeData;
    c.add(*data);
    clipboard->setMimeData(data);
    EXPECT_EQ(ImportFromClipboard(nullptr), c.offered);
  }
  clipboard->clear();
  EXPECT_FALSE(ImportFromClipboard(nullptr));

  // With a target the clipboard's data goes through the same import.
  auto* data = new QMimeData;
  AddDib(*data);
  clipboard->setMimeData(data);
  CBitmapHolder holder;
  ASSERT_TRUE(ImportFromClipboard(&holder));
  EXPECT_EQ(holder.bitmap, Rgb32(dibPicture));
  clipboard->clear();
}

}  // namespace

namespace {

// Pictures offered as encoded bytes (as X11 programs offer them) go through
// our own decoder: turned upright by their tag, and big ones are not held
// to Qt's default allocation limit.
TEST_F(Import, EncodedPictureDataIsDecodedUprightWhateverItsSize) {
  const QImage picture = PatternImage(6, 4);
  {
    QMimeData data;
    data.setData(QStringLiteral("image/png"), PngWithOrientation(TurnedClockwise(picture).mirrored(true, true), 6));
    EXPECT_EQ(Imported(data), Rgb32(picture));
  }
  {
    QMimeData data;
    data.setData(QStringLiteral("image/jpeg"), Encode(picture.scaled(64, 48), "JPEG"));
    EXPECT_EQ(Imported(data).size(), QSize(64, 48));
  }
  // 6000 × 6000: 144 MB of pixels, above Qt's 128 MB default.
  QImage big(6000, 6000, QImage::Format_RGB32);
  big.fill(qRgb(10, 200, 30));
  QMimeData data;
  data.setData(QStringLiteral("image/png"), Encode(big, "PNG"));
  big = QImage();
  CBitmapHolder holder;
  ASSERT_TRUE(ImportFromDataObject(&data, &holder));
  EXPECT_EQ(holder.bitmap.size(), QSize(6000, 6000));
  EXPECT_EQ(holder.bitmap.pixel(5999, 5999), qRgb(10, 200, 30));
}

// Comment lines of a file list are no entries; the one file still counts.
TEST_F(Import, CommentLinesInAFileListAreSkipped) {
  const QImage picture = PatternImage(5, 3);
  const QString path = WriteFile(QStringLiteral("c.png"), Encode(picture, "PNG"));
  ASSERT_FALSE(path.isEmpty());
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"),
               "# copied from a file manager\r\n" + QUrl::fromLocalFile(path).toEncoded() + "\r\n#\n");
  EXPECT_TRUE(ImportFromDataObject(&data, nullptr));
  EXPECT_EQ(Imported(data), Rgb32(picture));
}

}  // namespace
