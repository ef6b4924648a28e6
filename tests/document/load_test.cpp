// Opening pictures: what becomes the document, and that every failure leaves
// the document exactly as it was.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QTimer>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "test_support.h"
#include <QFileDialog>

namespace {

using testing_support::RunWithDialogs;
using testing_support::TempDir;

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

quint32 Crc32(const char* data, int size) {
  quint32 crc = 0xFFFFFFFFu;
  for (int i = 0; i < size; ++i) {
    crc ^= uint8_t(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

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

// Names that are not regular files: nothing waits on them (a pipe is not even
// opened for reading, which would wait for a writer), each is the load
// failure at once, and the document is left alone.
TEST_F(Load, PipesSocketsAndDevicesAreLoadFailuresAtOnce) {
  TempDir dir;
  MakeEditedDocument(dir);
  const QString fifo = dir.file("pipe.png");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString socketPath = dir.file("socket.png");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(size_t(socketPath.toLocal8Bit().size()), sizeof(address.sun_path));
  strcpy(address.sun_path, socketPath.toLocal8Bit().constData());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  // Should the open wait on the pipe after all, a writer comes after a few
  // seconds to let it go, and the test fails rather than hangs.
  std::atomic<bool> done{false}, hadToRelease{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (!done) {
      const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        hadToRelease = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  for (const QString& path : {fifo, socketPath, QStringLiteral("/dev/null"), QStringLiteral("/dev/zero")}) {
    SCOPED_TRACE(path.toStdString());
    const Snapshot before = Take();
    bool ok = true;
    QElapsedTimer timer;
    timer.start();
    const auto log = Open(path, &ok, {"No", "OK"});
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.messages.size(), 2);
    EXPECT_EQ(log.messages[1], QString::fromUtf8("ファイルをロードできません。"));
    ExpectUnchanged(before);
  }
  done = true;
  watchdog.join();
  ::close(sock);
  EXPECT_FALSE(hadToRelease) << "the open waited on the pipe";
}

// A file cut short and written again by another program while it is opened:
// every open gives either the whole picture or the load failure, never a
// crash (a mapped file that shrinks under its reader kills the process).
TEST_F(Load, FileThatShrinksWhileReadIsAtWorstALoadFailure) {
  TempDir dir;
  const QString path = dir.file("changing.png");
  QImage big(2000, 1500, QImage::Format_RGB32);
  for (int y = 0; y < big.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(big.scanLine(y));
    for (int x = 0; x < big.width(); ++x) line[x] = qRgb(x * 7, y * 13, (x ^ y) & 0xFF);
  }
  QByteArray whole;
  {
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(0);
    ASSERT_TRUE(writer.write(big));
  }
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(whole), whole.size());
  }

  std::atomic<bool> done{false};
  std::thread other([&] {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY);
    while (!done) {
      (void)!ftruncate(fd, whole.size() / 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      (void)!pwrite(fd, whole.constData(), size_t(whole.size()), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ::close(fd);
  });
  int opened = 0, failed = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    bool ok = false;
    const auto log = Open(path, &ok);
    if (ok) {
      ++opened;
      EXPECT_EQ(doc->history.current->image->width, 2000);
      EXPECT_EQ(doc->history.current->image->height, 1500);
    } else {
      ++failed;
      ASSERT_EQ(log.messages.size(), 1);
      EXPECT_EQ(log.messages[0], QString::fromUtf8("ファイルをロードできません。"));
    }
  }
  done = true;
  other.join();
  EXPECT_EQ(opened + failed, 10);
}

// A few bytes that claim an enormous picture, or a PNG chunk that claims
// gigabytes, are refused from their headers: the load failure, fast, with
// next to no memory.
TEST_F(Load, TinyFilesClaimingHugePicturesAreRefusedCheaply) {
  TempDir dir;
  MakeEditedDocument(dir);
  const QImage small = testing_support::PatternImage(8, 6);
  const QByteArray jpeg = testing_support::EncodeImage(small, "jpeg");
  const QByteArray png = testing_support::EncodeImage(small, "png");
  // The frame header (SOF0) holds height and width after length and precision.
  const auto jpegClaiming = [&jpeg](int w, int h) {
    QByteArray b = jpeg;
    const qsizetype sof = b.indexOf("\xFF\xC0");
    b[sof + 5] = char(h >> 8);
    b[sof + 6] = char(h);
    b[sof + 7] = char(w >> 8);
    b[sof + 8] = char(w);
    return b;
  };
  // IHDR follows the signature; its first chunk's length field comes first.
  QByteArray textClaim = png.left(8 + 25);
  textClaim += QByteArray("\x7F\xFF\xFF\xF0tEXtComment\0", 16);
  // An MNG: its frame header (MHDR), then a PNG's chunks with the image
  // header (IHDR) claiming its own size, CRCs made right.
  const auto be32 = [](uint32_t v) {
    QByteArray b;
    for (int shift : {24, 16, 8, 0}) b.append(char(v >> shift));
    return b;
  };
  const auto chunk = [&be32](const char* type, const QByteArray& payload) {
    const QByteArray typed = QByteArray(type, 4) + payload;
    return be32(uint32_t(payload.size())) + typed + be32(Crc32(typed.constData(), int(typed.size())));
  };
  const auto mngClaiming = [&](uint32_t frameW, uint32_t frameH, uint32_t imageW, uint32_t imageH) {
    QByteArray mhdr;
    for (uint32_t v : {frameW, frameH, 1u, 0u, 0u, 0u, 1u}) mhdr += be32(v);
    const QByteArray ihdr = be32(imageW) + be32(imageH) + png.mid(8 + 16, 5);
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) + chunk("MHDR", mhdr) + chunk("IHDR", ihdr) +
           png.mid(8 + 25) + chunk("MEND", {});
  };
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"claims-20000.jpg", jpegClaiming(20000, 20000)},
      {"claims-40000.jpg", jpegClaiming(40000, 40000)},
      {"text-claims-2GiB.png", textClaim},
      {"mng-30000.png", mngClaiming(30000, 30000, 30000, 30000)},
      {"mng-image-claims-3G-pixels.png", mngClaiming(8, 6, 256, 11927558)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(c.name);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.bytes);
    }
    const Snapshot before = Take();
    const long peakBefore = PeakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    const auto log = Open(path, &ok, {"No", "OK"});
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_LT(PeakResidentKiB() - peakBefore, 128 * 1024) << "KiB of peak memory grew while refusing";
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.messages.size(), 2);
    EXPECT_EQ(log.messages[1], QString::fromUtf8("ファイルをロードできません。"));
    ExpectUnchanged(before);
  }
}

// A picture is decoded on a worker thread: meanwhile the window goes on
// handling its events (timers, repaints) and the document is still the old
// one; it changes only once the new picture is complete.
TEST_F(Load, DecodingRunsWhileTheWindowStaysAlive) {
  TempDir dir;
  MakeEditedDocument(dir);
  const Snapshot before = Take();
  const QString path = dir.file("large.png");
  {
    QImage large(400, 300, QImage::Format_RGB32);
    large.fill(qRgb(40, 90, 160));
    QImageWriter writer(path, "png");
    writer.setCompression(1);
    ASSERT_TRUE(writer.write(large));
  }
  int ticks = 0, ticksWhileBusy = 0;
  bool documentChangedWhileBusy = false;
  // The decoding waits until the window has been seen running beside it.
  testing_support::BusyHold hold;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (!IsBusy()) return;
    if (++ticksWhileBusy > 2) hold.Release();
    if (doc->history.current != before.current || doc->GetPathName() != before.path) documentChangedWhileBusy = true;
  });
  tick.start(0);
  bool ok = false;
  const auto log = Open(path, &ok, {"No"});
  tick.stop();
  ASSERT_TRUE(ok);
  EXPECT_GT(ticksWhileBusy, 0) << "the event loop never ran while the picture was decoded (" << ticks << " ticks)";
  EXPECT_FALSE(documentChangedWhileBusy);
  EXPECT_EQ(doc->history.current->image->width, 400);
  EXPECT_EQ(doc->GetTitle(), "large.png");
}

// A file whose name is not valid UTF-8 (as old archives leave them) opens
// from the command line's text and through the Open dialog; its title shows
// the name as well as text can.
TEST_F(Load, NamesThatAreNotUtf8Open) {
  TempDir dir;
  const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xe9.png";
  {
    const QByteArray png = testing_support::EncodeImage(testing_support::PatternImage(7, 5), "png");
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
    ::close(fd);
  }
  const QString path = QFile::decodeName(native);  // as Qt hands it over: "caf\uFFFD.png"
  ASSERT_TRUE(path.contains(QChar::ReplacementCharacter));
  const QString shown = QString::fromUtf8("caf\xef\xbf\xbd.png");
  for (const bool byDialog : {false, true}) {
    SCOPED_TRACE(byDialog ? "Open dialog" : "command line");
    ASSERT_TRUE(doc->OnNewDocument());
    testing_support::DialogLog log;
    if (byDialog) {
      log = RunWithDialogs([&] { app->OnFileOpen(); }, {}, [&](QFileDialog* dlg) {
        testing_support::AcceptFileDialog(dlg, path);
      });
    } else {
      log = Open(ParseCommandLine({"velmora", path}).path);
    }
    EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join("|").toStdString();
    ASSERT_TRUE(doc->history.current && doc->history.current->image);
    EXPECT_EQ(doc->history.current->image->width, 7);
    EXPECT_EQ(doc->GetTitle(), shown);
    EXPECT_EQ(app->MainFrame()->windowTitle(), shown + " - Velmora");
  }
}

}  // namespace
