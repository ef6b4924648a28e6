// Opening pictures: what becomes the document, and that every failure leaves
// the document exactly as it was.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "test_support.h"

namespace {

using testing_support::RunWithDialogs;
using testing_support::TempDir;

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<CKelvoApp>(QStringList{"velmora"});
    ASSERT_TRUE(app->InitInstance());
    doc = app->Document();
  }
  void TearDown() override {
    doc->SetModifiedFlag(false);
    app->ExitInstance();
    app.reset();
  }

  // Opens `path` through the template, answering whatever is asked.
  testing_support::DialogLog Open(const QString& path, bool* ok = nullptr, QStringList answers = {}) {
    CDocument* result = nullptr;
    auto log = RunWithDialogs([&] { result = app->OpenDocumentFile(path); }, answers);
    if (ok) *ok = result != nullptr;
    return log;
  }

  // Everything a failed open must leave alone.
  struct Snapshot {
    QString title, path, window;
    bool modified;
    std::shared_ptr<CUndoItem> current;
    int index;
    size_t entries;
    std::shared_ptr<CBitmapHolder> image;
  };
  Snapshot Take() const {
    return {doc->GetTitle(), doc->GetPathName(), app->MainFrame()->windowTitle(), doc->IsModified(),
            doc->history.current, doc->history.index, doc->history.entries.size(),
            doc->history.current ? doc->history.current->image : nullptr};
  }
  void ExpectUnchanged(const Snapshot& s) const {
    const Snapshot now = Take();
    EXPECT_EQ(now.title, s.title);
    EXPECT_EQ(now.path, s.path);
    EXPECT_EQ(now.window, s.window);
    EXPECT_EQ(now.modified, s.modified);
    EXPECT_EQ(now.current, s.current);
    EXPECT_EQ(now.index, s.index);
    EXPECT_EQ(now.entries, s.entries);
    EXPECT_EQ(now.image, s.image);
  }

  // A modified document with a picture and two entries.
  void MakeEditedDocument(const TempDir& dir) {
    const QString first = dir.file("first.png");
    ASSERT_TRUE(testing_support::PatternImage(12, 9).save(first));
    bool ok = false;
    Open(first, &ok);
    ASSERT_TRUE(ok);
    doc->history.current->frames.push_back(BlurFrame{Rectangle, 0, 0, 3, 3});
    doc->history.RecordChange(kChangeEdit);
    doc->RefreshModified();
    ASSERT_TRUE(doc->IsModified());
  }

  std::unique_ptr<CKelvoApp> app;
  CKelvoDoc* doc = nullptr;
};

TEST_F(Load, OpenedFileIsTheUnmodifiedDocumentWithOneSavedEntry) {
  TempDir dir;
  const QString path = dir.file("photo.png");
  const QImage picture = testing_support::PatternImage(30, 20);
  ASSERT_TRUE(picture.save(path));
  bool ok = false;
  const auto log = Open(path, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(log.messages.isEmpty());
  EXPECT_EQ(doc->GetPathName(), QFileInfo(path).absoluteFilePath());
  EXPECT_EQ(doc->GetTitle(), "photo.png");
  EXPECT_EQ(app->MainFrame()->windowTitle(), "photo.png - Velmora");
  EXPECT_FALSE(doc->IsModified());
  ASSERT_EQ(doc->history.entries.size(), 1u);
  EXPECT_EQ(doc->history.entries[0]->saved, 1);
  EXPECT_EQ(doc->history.entries[0]->changeKind, 0);
  const CBitmapHolder& holder = *doc->history.current->image;
  EXPECT_EQ(holder.width, 30);
  EXPECT_EQ(holder.height, 20);
  EXPECT_EQ(holder.pixelCount, 600);
  EXPECT_EQ(holder.stride, 120);
  EXPECT_EQ(holder.bitmap.format(), QImage::Format_RGB32);
  EXPECT_EQ(holder.bitmap, picture);
  EXPECT_EQ(app->RecentFiles().value(0), QFileInfo(path).absoluteFilePath());
  // The file is not held open: it can be replaced right away.
  EXPECT_TRUE(QFile::remove(path));
}

TEST_F(Load, TransparencyIsDropped) {
  TempDir dir;
  QImage clear(6, 4, QImage::Format_ARGB32);
  clear.fill(qRgba(200, 100, 50, 0));
  ASSERT_TRUE(clear.save(dir.file("clear.png")));
  bool ok = false;
  Open(dir.file("clear.png"), &ok);
  ASSERT_TRUE(ok);
  const QImage& held = doc->history.current->image->bitmap;
  EXPECT_FALSE(held.hasAlphaChannel());
  EXPECT_EQ(qAlpha(held.pixel(0, 0)), 255);
}

TEST_F(Load, FileErrorsNameThePathAndChangeNothing) {
  TempDir dir;
  MakeEditedDocument(dir);
  ASSERT_TRUE(QFile(dir.file("plain.txt")).open(QIODevice::WriteOnly));
  struct Case { QString path; QString text; };
  const Case cases[] = {
      {dir.file("missing.png"), QString::fromUtf8("%1 が見つかりませんでした。")},
      {dir.file("plain.txt/below.png"), QString::fromUtf8("%1 に正しくないパスが含まれています。")},
      {dir.path(), QString::fromUtf8("%1 へのアクセスは拒否されました。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const Snapshot before = Take();
    bool ok = true;
    const auto log = Open(c.path, &ok, {"Cancel"});
    EXPECT_FALSE(ok);
    // A modified document asks first; answer No to go on to the failing open.
    ExpectUnchanged(before);
    ASSERT_FALSE(log.messages.isEmpty());
  }
  for (const Case& c : cases) {
    const Snapshot before = Take();
    bool ok = true;
    const auto log = Open(c.path, &ok, {"No", "OK"});
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.messages.size(), 2);
    EXPECT_EQ(log.messages[1], QString(c.text).arg(c.path));
    EXPECT_EQ(log.icons[1], "warning");
    ExpectUnchanged(before);
  }
}

TEST_F(Load, FileHeldWithAWriteLockIsASharingViolation) {
  TempDir dir;
  const QString path = dir.file("busy.png");
  ASSERT_TRUE(testing_support::PatternImage(5, 5).save(path));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Another program that holds the file open for writing.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &lock);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const Snapshot before = Take();
  bool ok = true;
  const auto log = Open(path, &ok);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(ok);
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.messages[0], QString::fromUtf8("%1 へのアクセス中に共有違反が発生しました。").arg(path));
  ExpectUnchanged(before);
}

TEST_F(Load, UndecodableFilesSayTheyCannotBeLoaded) {
  TempDir dir;
  MakeEditedDocument(dir);
  {
    QFile text(dir.file("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture\n");
    QFile empty(dir.file("empty.jpg"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  for (const char* name : {"notes.png", "empty.jpg"}) {
    SCOPED_TRACE(name);
    const Snapshot before = Take();
    bool ok = true;
    const auto log = Open(dir.file(name), &ok, {"No", "OK"});
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.messages.size(), 2);
    EXPECT_EQ(log.messages[1], QString::fromUtf8("ファイルをロードできません。"));
    ExpectUnchanged(before);
  }
}

TEST_F(Load, CancelAtTheQuestionKeepsEverything) {
  TempDir dir;
  MakeEditedDocument(dir);
  const QString other = dir.file("other.png");
  ASSERT_TRUE(testing_support::PatternImage(7, 7).save(other));
  const Snapshot before = Take();
  bool ok = true;
  const auto log = Open(other, &ok, {"Cancel"});
  EXPECT_FALSE(ok);
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.messages[0], QString::fromUtf8("first.pngへの変更をファイルに保存しますか？"));
  ExpectUnchanged(before);
}

TEST_F(Load, PngSuiteValidFilesOpenAndCorruptOnesChangeNothing) {
  const QString data = testing_support::TestDataDir();
  const QDir suite(data + "/pngsuite/png");
  if (data.isEmpty() || !suite.exists()) GTEST_SKIP() << "PngSuite not found beside the project";
  int opened = 0, refused = 0;
  for (const QString& name : suite.entryList({"*.png"}, QDir::Files, QDir::Name)) {
    SCOPED_TRACE(name.toStdString());
    const QString path = suite.absoluteFilePath(name);
    const Snapshot before = Take();
    bool ok = false;
    const auto log = Open(path, &ok);
    if (name.startsWith('x')) {
      EXPECT_FALSE(ok);
      ASSERT_EQ(log.messages.size(), 1);
      EXPECT_EQ(log.messages[0], QString::fromUtf8("ファイルをロードできません。"));
      ExpectUnchanged(before);
      ++refused;
    } else {
      ASSERT_TRUE(ok) << log.messages.join(' ').toStdString();
      EXPECT_EQ(QSize(doc->history.current->image->width, doc->history.current->image->height),
                QImageReader(path).size());
      ++opened;
    }
  }
  EXPECT_GT(opened, 100);
  EXPECT_GT(refused, 5);
}

}  // namespace
