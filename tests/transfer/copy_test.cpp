// Copy: the finished picture on the real clipboard as image data and as a
// PNG file in the runtime folder; the file replaced safely on every copy
// and cleaned up when the main window comes and goes.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

#include "../view/view_fixture.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "transfer/Copy.h"
#include "transfer_support.h"

namespace {

using namespace ids;
using testing_support::TempDir;
using transfer_testing::PatternImage;
using transfer_testing::Rgb32;
using view_testing::Program;

const char kGnomeFiles[] = "x-special/gnome-copied-files";

QClipboard* Clipboard() { return QGuiApplication::clipboard(); }

QImage ReadFile(const QString& path) {
  QImageReader reader(path);
  return reader.read();
}

// Points XDG_RUNTIME_DIR elsewhere for one test.
class RuntimeDirOverride {
 public:
  explicit RuntimeDirOverride(const QString& dir) : m_old(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
  }
  ~RuntimeDirOverride() { qputenv("XDG_RUNTIME_DIR", m_old); }

 private:
  QByteArray m_old;
};

class Copy : public ::testing::Test {
 protected:
  void SetUp() override {
    path = GetTempCopyPath();
    ASSERT_FALSE(path.isEmpty());
    QFile::remove(path);
  }
  void TearDown() override {
    program.reset();
    Clipboard()->clear();
    QFile::remove(path);
  }

  // The program with a picture, two frames and the outside blurred, so the
  // finished picture differs from the picture itself.
  void Start() {
    program = std::make_unique<Program>(PatternImage(64, 48));
    ASSERT_TRUE(program->ok);
    auto& state = program->State();
    state.frames = {{Rectangle, -20, -15, 18, 14}, {Ellipse, 4, 2, 20, 16}};
    state.blurInside = 0;
    state.blurLevel = 6;
    ASSERT_NE(Rgb32(program->doc->CreateOutputBitmap()), Rgb32(PatternImage(64, 48)));
  }
  bool RunCopy() { return program->frame->Commands()->Execute(ID_EDIT_COPY); }
  static void SetClipboard(const std::function<void(QMimeData&)>& fill) {
    auto* data = new QMimeData;
    fill(*data);
    Clipboard()->setMimeData(data);
  }
  // Files in the runtime folder other than the copy itself.
  QStringList Leftovers() const {
    QStringList names = QFileInfo(path).dir().entryList(QDir::Files | QDir::System | QDir::Hidden);
    names.removeAll(QFileInfo(path).fileName());
    return names;
  }

  QString path;
  std::unique_ptr<Program> program;
};

TEST_F(Copy, TempFileLivesInTheRuntimeFolderWhoseOwnerAloneMayEnter) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  ASSERT_FALSE(runtime.isEmpty());
  EXPECT_EQ(path, runtime + QStringLiteral("/{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.tmp.png"));
  const QFileInfo folder(runtime);
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_TRUE(folder.isWritable());

  // One separator before the name, whether the folder is given with one or not.
  TempDir other;
  QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const QString& given : {other.path(), other.path() + QLatin1Char('/')}) {
    SCOPED_TRACE(given.toStdString());
    RuntimeDirOverride override(given);
    EXPECT_EQ(GetTempCopyPath(), other.path() + QStringLiteral("/{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.tmp.png"));
  }
}

TEST_F(Copy, ClipboardHoldsTheFinishedPictureAndAFileListNamingItsPng) {
  Start();
  SetClipboard([](QMimeData& d) { d.setText("before"); });
  const QImage finished = Rgb32(program->doc->CreateOutputBitmap());
  ASSERT_TRUE(RunCopy());

  const QMimeData* data = Clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->formats(),
            (QStringList{"application/x-qt-image", "text/uri-list", QString::fromLatin1(kGnomeFiles)}));
  EXPECT_EQ(Rgb32(Clipboard()->image()), finished);
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
  EXPECT_EQ(data->data(kGnomeFiles), "copy\n" + QUrl::fromLocalFile(path).toEncoded());

  // The file is a PNG of the same pixels, readable by this user only.
  ASSERT_TRUE(QFileInfo::exists(path));
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "png");
  EXPECT_EQ(Rgb32(reader.read()), finished);
  EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
}

TEST_F(Copy, EachCopyReplacesTheFileAndTheResolutionGoesIntoTheFileOnly) {
  Start();
  ASSERT_TRUE(RunCopy());
  program->State().blurLevel = 0;  // a different finished picture
  program->doc->resolutionX = 300.0f;
  program->doc->resolutionY = 150.0f;
  const QImage finished = Rgb32(program->doc->CreateOutputBitmap());
  ASSERT_TRUE(RunCopy());
  const QImage file = ReadFile(path);
  EXPECT_EQ(Rgb32(file), finished);
  EXPECT_EQ(file.dotsPerMeterX(), qRound(300.0 / 0.0254));
  EXPECT_EQ(file.dotsPerMeterY(), qRound(150.0 / 0.0254));
  EXPECT_EQ(Rgb32(Clipboard()->image()), finished);
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
}

TEST_F(Copy, WithoutAPictureTheCommandIsOffAndTheClipboardUntouched) {
  program = std::make_unique<Program>();
  ASSERT_TRUE(program->ok);
  SetClipboard([](QMimeData& d) { d.setText("keep me"); });
  EXPECT_FALSE(RunCopy());
  OnEditCopy(*program->doc);  // the handler itself refuses too
  EXPECT_EQ(Clipboard()->text(), QStringLiteral("keep me"));
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(Copy, LinkPlantedAtTheNameIsReplacedNotFollowed) {
  Start();
  TempDir elsewhere;
  const QString victim = elsewhere.file("victim.txt");
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
  }
  ASSERT_TRUE(QFile::link(victim, path));
  ASSERT_TRUE(RunCopy());

  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("precious"));
  const QFileInfo copied(path);
  EXPECT_FALSE(copied.isSymLink());
  EXPECT_EQ(Rgb32(ReadFile(path)), Rgb32(program->doc->CreateOutputBitmap()));
}

TEST_F(Copy, FileThatCannotBeWrittenLeavesTheImageDataAlone) {
  Start();
  // A folder at the file's name: nothing can be renamed over it.
  ASSERT_TRUE(QDir().mkdir(path));
  ASSERT_TRUE(RunCopy());
  EXPECT_EQ(Clipboard()->mimeData()->formats(), QStringList{"application/x-qt-image"});
  EXPECT_EQ(Rgb32(Clipboard()->image()), Rgb32(program->doc->CreateOutputBitmap()));
  EXPECT_TRUE(QFileInfo(path).isDir());
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
  QDir().rmdir(path);
}

// The clean-up keeps the file only while the clipboard's file list names it
// first; letter case of A to Z does not matter.
TEST_F(Copy, CleanUpDeletesTheFileUnlessTheClipboardStillNamesIt) {
  const QString other = QFileInfo(path).dir().filePath(QStringLiteral("other.png"));
  QString lowered = path;
  lowered.replace(QStringLiteral("{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}"),
                  QStringLiteral("{5db2ecab-e045-4e79-bea6-90e21f38d16e}"));
  ASSERT_NE(lowered, path);
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> fill;
    bool kept;
  };
  const Case cases[] = {
      {"names it", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(path)}); }, true},
      {"names it in other letter case", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(lowered)}); }, true},
      {"names it first of two",
       [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(other)}); }, true},
      {"names it second",
       [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(path)}); }, false},
      {"names another file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(other)}); }, false},
      {"holds text", [](QMimeData& d) { d.setText("x"); }, false},
      {"holds a picture only", [](QMimeData& d) { d.setImageData(PatternImage(2, 2)); }, false},
      {"is empty", [](QMimeData&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SetClipboard(c.fill);
    RemoveTempCopyFile();
    EXPECT_EQ(QFileInfo::exists(path), c.kept);
  }
  QFile::remove(path);
  RemoveTempCopyFile();  // nothing there: nothing happens
  EXPECT_FALSE(QFileInfo::exists(path));
}

// Run at the main window's creation and destruction: a copied picture
// survives the program's end while the clipboard names it, and goes at the
// next start or end once the clipboard has moved on.
TEST_F(Copy, MainWindowCleansUpAtCreationAndDestruction) {
  Start();
  ASSERT_TRUE(RunCopy());
  program.reset();  // destroys the frame
  EXPECT_TRUE(QFileInfo::exists(path));

  program = std::make_unique<Program>();  // creation, clipboard unchanged
  ASSERT_TRUE(program->ok);
  EXPECT_TRUE(QFileInfo::exists(path));

  SetClipboard([](QMimeData& d) { d.setText("moved on"); });
  program.reset();
  EXPECT_FALSE(QFileInfo::exists(path));

  // And at creation: a file left behind while the clipboard holds other data.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  CKelvoApp app({"velmora"});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_FALSE(QFileInfo::exists(path));
  app.ExitInstance();
}

}  // namespace
