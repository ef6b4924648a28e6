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
#include <QFileDialog>
#include <QProcess>
#include <QUrl>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "../view/view_fixture.h"
#include "framework/CmdUI.h"
#include "framework/StringTable.h"
#include "imaging/SystemLimits.h"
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

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The picture the clipboard offers as PNG.
QImage ClipboardPng() {
  const QMimeData* data = Clipboard()->mimeData();
  return data ? QImage::fromData(data->data(QStringLiteral("image/png")), "PNG") : QImage();
}

const QString kOwnName = QStringLiteral("{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.%1.tmp.png")
                             .arg(QCoreApplication::applicationPid());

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
  EXPECT_EQ(path, runtime + QLatin1Char('/') + kOwnName);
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
    EXPECT_EQ(GetTempCopyPath(), other.path() + QLatin1Char('/') + kOwnName);
  }
}

// Four formats, each made once by the copy: the PNG is the file's own
// bytes, the BMP a 24-bit file; asking again gives the same bytes.
TEST_F(Copy, ClipboardHoldsThePngFileBytesA24BitBmpAndFileListsNamingTheFile) {
  Start();
  SetClipboard([](QMimeData& d) { d.setText("before"); });
  const QImage finished = Rgb32(program->doc->CreateOutputBitmap());
  ASSERT_TRUE(RunCopy());

  const QMimeData* data = Clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->formats(), (QStringList{"image/png", "image/bmp", "text/uri-list", QString::fromLatin1(kGnomeFiles)}));
  EXPECT_FALSE(data->hasImage());  // no image data that would be encoded on every request
  const QByteArray png = data->data(QStringLiteral("image/png"));
  EXPECT_EQ(png, FileBytes(path));
  EXPECT_EQ(data->data(QStringLiteral("image/png")), png);  // the same bytes again, from the file
  EXPECT_EQ(Rgb32(QImage::fromData(png, "PNG")), finished);
  const QByteArray bmp = data->data(QStringLiteral("image/bmp"));
  ASSERT_GT(bmp.size(), 30);
  EXPECT_TRUE(bmp.startsWith("BM"));
  EXPECT_EQ(bmp[28], 24);  // bits per pixel
  EXPECT_EQ(Rgb32(QImage::fromData(bmp, "BMP")), finished);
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

// The PNG is read from the copy file when asked for: a file another
// program changed or removed since is not handed out as this copy.
TEST_F(Copy, APngFileChangedSinceIsNotOffered) {
  Start();
  ASSERT_TRUE(RunCopy());
  const QByteArray png = FileBytes(path);
  ASSERT_FALSE(png.isEmpty());
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(png.left(png.size() / 2)), png.size() / 2);
  }
  EXPECT_TRUE(Clipboard()->mimeData()->data(QStringLiteral("image/png")).isEmpty());
  EXPECT_FALSE(Clipboard()->mimeData()->data(QStringLiteral("image/bmp")).isEmpty());
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_TRUE(Clipboard()->mimeData()->data(QStringLiteral("image/png")).isEmpty());
}

// The BMP's rows, bottom-up, start where its header says; the bytes that
// pad each row to four are zeros, never whatever the memory held before.
TEST_F(Copy, BmpRowsArePaddedWithZeros) {
  program = std::make_unique<Program>(PatternImage(63, 47));  // 189 bytes a row: 3 of padding
  ASSERT_TRUE(program->ok);
  program->State().frames = {{Ellipse, -20, -15, 30, 24}};
  const QImage finished = Rgb32(program->doc->CreateOutputBitmap());
  ASSERT_TRUE(RunCopy());
  const QByteArray bmp = Clipboard()->mimeData()->data(QStringLiteral("image/bmp"));
  ASSERT_GE(bmp.size(), 54);
  const auto u32 = [&bmp](int at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
           uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  const int rowBytes = 192, rows = 47;
  const uint32_t pixelsAt = u32(10);
  EXPECT_EQ(u32(2), uint32_t(bmp.size()));
  ASSERT_EQ(qsizetype(pixelsAt) + rowBytes * rows, bmp.size());
  EXPECT_EQ(pixelsAt % 4, 0u);
  for (int r = 0; r < rows; ++r) {
    const char* row = bmp.constData() + pixelsAt + qsizetype(r) * rowBytes;
    EXPECT_EQ(QByteArray(row + 189, 3), QByteArray(3, '\0')) << "row " << r;
    // Bottom-up: the file's first row is the picture's last.
    const QRgb first = finished.pixel(0, rows - 1 - r);
    EXPECT_EQ(qRgb(uint8_t(row[2]), uint8_t(row[1]), uint8_t(row[0])), first) << "row " << r;
  }
  EXPECT_EQ(Rgb32(QImage::fromData(bmp, "BMP")), finished);
}

// The BMP only spares a reader the PNG's decoding: when a step finds too
// little memory, it goes, and the clipboard offers the same PNG, file and
// file lists as before.
TEST_F(Copy, TheBmpGoesWhenAStepNeedsItsMemory) {
  Start();
  ASSERT_TRUE(RunCopy());
  const QStringList formats = Clipboard()->mimeData()->formats();
  ASSERT_TRUE(formats.contains(QStringLiteral("image/bmp")));
  const QByteArray png = Clipboard()->mimeData()->data(QStringLiteral("image/png"));

  // A machine where the next copy of a style does not fit.
  TempDir kernel;
  QDir().mkpath(kernel.file("root/proc"));
  {
    QFile meminfo(kernel.file("root/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
    meminfo.write("MemTotal:       1000000 kB\nMemFree:            4 kB\nMemAvailable:       4 kB\n");
  }
  imaging::detail::SetKernelFilesRoot(QFile::encodeName(kernel.file("root")));
  program->State().hideStyle = kHideMosaic;
  const QImage mosaic = program->doc->GetHiddenBitmap();
  imaging::detail::SetKernelFilesRoot({});
  EXPECT_FALSE(mosaic.isNull());  // the step itself goes on

  QStringList left = formats;
  left.removeAll(QStringLiteral("image/bmp"));
  EXPECT_EQ(Clipboard()->mimeData()->formats(), left);
  EXPECT_TRUE(Clipboard()->mimeData()->data(QStringLiteral("image/bmp")).isEmpty());
  EXPECT_EQ(Clipboard()->mimeData()->data(QStringLiteral("image/png")), png);
  EXPECT_EQ(FileBytes(path), png);
}

TEST_F(Copy, EachCopyReplacesTheFileAndCarriesTheResolution) {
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
  EXPECT_EQ(Rgb32(ClipboardPng()), finished);
  EXPECT_EQ(ClipboardPng().dotsPerMeterX(), qRound(300.0 / 0.0254));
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

TEST_F(Copy, FileThatCannotBeWrittenLeavesThePictureDataAlone) {
  Start();
  // A folder at the file's name: nothing can be renamed over it.
  ASSERT_TRUE(QDir().mkdir(path));
  ASSERT_TRUE(RunCopy());
  EXPECT_EQ(Clipboard()->mimeData()->formats(), (QStringList{"image/png", "image/bmp"}));
  EXPECT_EQ(Rgb32(ClipboardPng()), Rgb32(program->doc->CreateOutputBitmap()));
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

// Each running program has a file of its own; the clean-up takes those of
// programs that have ended (and the one name older versions used for all),
// never a running program's, and none that the clipboard names.
TEST_F(Copy, CleanUpTakesTheFilesOfEndedProgramsOnly) {
  const QDir folder = QFileInfo(path).dir();
  const auto named = [&](const QString& middle) {
    return folder.filePath(QStringLiteral("{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}") + middle + QStringLiteral(".tmp.png"));
  };
  struct Case {
    QString file;
    bool runs;  // of a program still running: kept
  };
  const Case cases[] = {
      {path, false},
      {named(QStringLiteral(".99999999")), false},  // above the largest id Linux hands out
      {named(QString()), false},
      {named(QStringLiteral(".1")), true},  // the first process runs as long as the system
      {named(QStringLiteral(".%1").arg(getppid())), true},
      {named(QStringLiteral(".x1")), true},  // not a name of ours
  };
  for (const bool clipboardNamesIt : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file.toStdString() + (clipboardNamesIt ? ", named" : ""));
      {
        QFile file(c.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      }
      if (clipboardNamesIt) SetClipboard([&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(c.file)}); });
      else SetClipboard([](QMimeData& d) { d.setText("x"); });
      RemoveTempCopyFile();
      EXPECT_EQ(QFileInfo::exists(c.file), c.runs || clipboardNamesIt);
      QFile::remove(c.file);
    }
  }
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

// Under a small file-size limit the program is not ended by the signal the
// limit raises: Save As says it cannot save, the copy keeps the image data
// alone, and the document with its frames and history lives on.
TEST_F(Copy, AFileSizeLimitFailsTheWriteAndEndsNothing) {
  std::signal(SIGXFSZ, SIG_DFL);  // as a program starts; its start-up decides
  Start();
  program->doc->history.RecordChange(kChangeEdit);
  const int entries = int(program->doc->history.entries.size());
  TempDir dir;
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit tiny = old;
  tiny.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const bool copied = RunCopy();
  bool saved = true;
  const auto log = testing_support::RunWithDialogs([&] { saved = program->doc->SaveAs(); }, {"OK"},
                                                   [&](QFileDialog* dlg) {
                                                     testing_support::AcceptFileDialog(dlg, dir.file("out.png"));
                                                   });
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_TRUE(copied);
  EXPECT_EQ(Clipboard()->mimeData()->formats(), (QStringList{"image/png", "image/bmp"}));
  EXPECT_EQ(Rgb32(ClipboardPng()), Rgb32(program->doc->CreateOutputBitmap()));
  EXPECT_FALSE(saved);
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.messages[0], QString::fromUtf8("セーブできません。"));
  EXPECT_FALSE(QFile::exists(dir.file("out.png")));
  EXPECT_EQ(int(program->doc->history.entries.size()), entries);
  EXPECT_EQ(program->State().frames.size(), 2u);
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(", ").toStdString();
}

// When the blurred copy of the picture cannot be made (no memory), the
// finished picture does not exist: Save As says it cannot save and the copy
// leaves the clipboard alone; the unblurred picture never goes out as if
// blurred. The allocation really fails: this test runs itself again with
// an allocator that refuses blocks above 3 MiB, over a 900 x 900 picture
// whose own pixels live outside that allocator; the 24-bit output (2.4 MB)
// fits, its 32-bit blurred copy (3.2 MB) does not.
TEST_F(Copy, WithoutMemoryForTheBlurNothingLeavesAsIfBlurred) {
  if (qEnvironmentVariableIsEmpty("VELMORA_LOW_MEMORY_CHILD")) {
    const QString self = QCoreApplication::applicationFilePath();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_LOW_MEMORY_CHILD", "1");
    env.insert("ASAN_OPTIONS", "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=3");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(self, {"--gtest_filter=Copy.WithoutMemoryForTheBlurNothingLeavesAsIfBlurred"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  constexpr int kSide = 900;
  const size_t bytes = size_t(kSide) * kSide * 4;
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pixels, MAP_FAILED);
  {
    CKelvoDoc doc;
    auto holder = std::make_shared<CBitmapHolder>();
    holder->bitmap = QImage(static_cast<uchar*>(pixels), kSide, kSide, kSide * 4, QImage::Format_RGB32);
    holder->bitmap.fill(qRgb(200, 40, 90));
    holder->width = holder->height = kSide;
    holder->pixelCount = int64_t(kSide) * kSide;
    holder->stride = kSide * 4;
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = 5;
    doc.history.current->blurInside = 0;
    doc.history.current->frames = {BlurFrame{Rectangle, -10, -10, 20, 20}};
    doc.history.RecordChange(kChangeFirst);

    EXPECT_TRUE(doc.CreateOutputBitmap().isNull());
    TempDir dir;
    bool saved = true;
    const auto log = testing_support::RunWithDialogs([&] { saved = doc.SaveAs(); }, {"OK"},
                                                     [&](QFileDialog* dlg) {
                                                       testing_support::AcceptFileDialog(dlg, dir.file("out.png"));
                                                     });
    EXPECT_FALSE(saved);
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0], QString::fromUtf8("セーブできません。"));
    EXPECT_FALSE(QFile::exists(dir.file("out.png")));

    SetClipboard([](QMimeData& data) { data.setText(QStringLiteral("before")); });
    // The copy is refused as a step without its memory is.
    const auto copyLog = testing_support::RunWithDialogs([&] { OnEditCopy(doc); }, {"OK"});
    EXPECT_EQ(copyLog.messages, QStringList{AfxLoadString(IDS_OUT_OF_MEMORY)});
    EXPECT_EQ(Clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(Clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
  }
  munmap(pixels, bytes);
}

}  // namespace
