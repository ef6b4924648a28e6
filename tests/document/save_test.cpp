// Save As: the proposal, the format by the chosen name, what is written, and
// that a failed save destroys nothing.
#include <QColorSpace>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include "document/KelvoDoc.h"
#include "framework/FileDialog.h"
#include "imaging/Decode.h"
#include "test_support.h"

namespace {

using testing_support::RunWithDialogs;
using testing_support::TempDir;

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    // Smooth, so that JPEG can stay close to it.
    picture = QImage(23, 14, QImage::Format_RGB32);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 23; ++x) picture.setPixel(x, y, qRgb(40 + x * 8, 30 + y * 12, 160));
    auto holder = std::make_shared<CBitmapHolder>();
    ASSERT_TRUE(holder->LoadFromBitmap(picture));
    doc.history.current = std::make_shared<CUndoItem>();
    doc.history.current->image = holder;
    doc.history.current->blurLevel = 3;
    doc.history.RecordChange(kChangeFirst);
    doc.history.current->frames = {BlurFrame{Rectangle, -5, -3, 8, 6}};
    doc.history.RecordChange(kChangeEdit);
    doc.RefreshModified();
  }

  // Runs SaveAs, choosing `name` in the dialog; returns SaveAs's result.
  bool SaveAsName(const QString& path, testing_support::DialogLog* log = nullptr,
                  QStringList answers = {}) {
    bool result = false;
    auto l = RunWithDialogs([&] { result = doc.SaveAs(); }, answers, [&](QFileDialog* dlg) {
      testing_support::AcceptFileDialog(dlg, path);
    });
    if (log) *log = l;
    return result;
  }

  CKelvoDoc doc;
  QImage picture;
};

struct Proposal {
  const char* path;      // the document's path ("" for untitled)
  const char* name;      // the name the dialog proposes
  const char* suffix;    // default extension
  int filter;            // 1-based filter shown first
};

TEST_F(Save, ProposalFollowsTheDocumentsName) {
  TempDir dir;
  const Proposal cases[] = {
      {"", "無題.png", "png", 1},
      {"photo.JPG", "photo.JPG", "jpg", 2},
      {"photo.jpeg", "photo.jpeg", "jpeg", 2},
      {"scan.gif", "scan.gif.png", "png", 1},
      {"page.tif", "page.tif.png", "png", 1},
      {"art.BMP", "art.BMP", "bmp", 3},
      {"ready.png", "ready.png", "png", 1},
  };
  for (const Proposal& c : cases) {
    SCOPED_TRACE(c.path);
    if (*c.path) doc.SetPathName(dir.file(c.path), false);
    QString suffix, filter, proposed;
    QStringList filters;
    RunWithDialogs([&] { EXPECT_FALSE(doc.SaveAs()); }, {}, [&](QFileDialog* dlg) {
      suffix = dlg->defaultSuffix();
      filter = dlg->selectedNameFilter();
      filters = dlg->nameFilters();
      const QStringList selected = dlg->selectedFiles();
      proposed = selected.isEmpty() ? QString() : QFileInfo(selected.front()).fileName();
      dlg->reject();
    });
    EXPECT_EQ(suffix, c.suffix);
    ASSERT_EQ(filters.size(), 4);
    QStringList shown;
    for (const QString& f : filters) shown << CFileDialog::DisplayName(f);
    // Qt 6.4 reports the chosen type by its shown name, Qt 6.8 as the whole
    // filter; either names the same type.
    EXPECT_EQ(shown.indexOf(CFileDialog::DisplayName(filter)) + 1, c.filter) << filter.toStdString();
    EXPECT_EQ(proposed, c.name);
  }
}

// An untitled picture (pasted, dropped) is proposed under its title in the
// folder of the last file opened or saved; the all-files choice keeps the
// typed name and lists every file.
TEST_F(Save, UntitledIsProposedUnderItsTitleInTheLastFolder) {
  TempDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("shots"));
  doc.SetPathName(dir.file("shots/photo.png"), false);
  ASSERT_TRUE(doc.OnNewDocument());
  doc.history.current = std::make_shared<CUndoItem>();
  doc.history.current->image = std::make_shared<CBitmapHolder>();
  doc.history.current->image->LoadFromBitmap(picture);
  ASSERT_TRUE(doc.GetPathName().isEmpty());
  QString folder, proposed, afterAllFiles, saved;
  RunWithDialogs([&] { EXPECT_TRUE(doc.SaveAs()); }, {}, [&](QFileDialog* dlg) {
    folder = dlg->directory().absolutePath();
    proposed = QFileInfo(dlg->selectedFiles().value(0)).fileName();
    // The user picks "すべてのファイル(*.*)" in the type box, then types a
    // name without an extension.
    auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(types && name);
    types->setCurrentIndex(3);
    emit types->activated(3);
    afterAllFiles = name->text();
    testing_support::AcceptFileDialog(dlg, QStringLiteral("result"));
  });
  EXPECT_EQ(folder, QDir(dir.file("shots")).absolutePath());
  EXPECT_EQ(proposed, QString::fromUtf8("無題.png"));
  EXPECT_EQ(afterAllFiles, QString::fromUtf8("無題.png"));
  EXPECT_EQ(QFileInfo(doc.GetPathName()).fileName(), QStringLiteral("result.png"));
  EXPECT_EQ(CFileDialog::TranslateFilter(QString::fromUtf8("すべてのファイル(*.*)|*.*||")),
            QStringList{QString::fromUtf8("すべてのファイル(*.*) (*)")});
}

// The picture came from a folder that has since been removed: the dialog
// opens in the pictures folder (or home), never in the working folder, and
// Return saves there under the picture's name.
TEST_F(Save, VanishedFolderIsReplacedByThePicturesFolderOrHome) {
  TempDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("D"));
  doc.SetPathName(dir.file("D/pic.png"), false);
  ASSERT_TRUE(QDir(dir.file("D")).removeRecursively());
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (pictures.isEmpty() || !QFileInfo(pictures).isDir()) pictures = QDir::homePath();
  ASSERT_NE(QDir(pictures).absolutePath(), QDir::current().absolutePath());
  QString proposed;
  RunWithDialogs([&] { EXPECT_FALSE(doc.SaveAs()); }, {}, [&](QFileDialog* dlg) {
    proposed = dlg->selectedFiles().value(0);
    dlg->reject();
  });
  EXPECT_EQ(QFileInfo(proposed).absolutePath(), QDir(pictures).absolutePath());
  EXPECT_EQ(QFileInfo(proposed).fileName(), "pic.png");
}

// A name typed without an extension gets the extension of the type chosen
// in the dialog, and the file is written in that format.
TEST_F(Save, TypedNameWithoutExtensionFollowsTheChosenType) {
  TempDir dir;
  doc.SetPathName(dir.file("photo.png"), false);
  const struct {
    int type;
    const char* file;
    const char* format;
  } cases[] = {{1, "result.jpg", "jpeg"}, {2, "result.bmp", "bmp"}, {0, "result.png", "png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RunWithDialogs([&] { EXPECT_TRUE(doc.SaveAs()); }, {}, [&](QFileDialog* dlg) {
      auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      ASSERT_TRUE(types);
      // What a choice in the type box sends.
      types->setCurrentIndex(c.type);
      emit types->activated(c.type);
      emit types->textActivated(types->currentText());
      testing_support::AcceptFileDialog(dlg, dir.file("result"));
    });
    EXPECT_EQ(doc.GetPathName(), QFileInfo(dir.file(c.file)).absoluteFilePath());
    EXPECT_EQ(QImageReader(dir.file(c.file)).format(), c.format);
  }
}

TEST_F(Save, FilterChoicesShowTheirNames) {
  QStringList filters;
  RunWithDialogs([&] { doc.SaveAs(); }, {}, [&](QFileDialog* dlg) {
    filters = dlg->nameFilters();
    dlg->reject();
  });
  ASSERT_EQ(filters.size(), 4);
  EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8("pngファイル(*.png)")));
  EXPECT_TRUE(filters[1].startsWith(QString::fromUtf8("jpegファイル(*.jpg;*.jpeg)")));
  EXPECT_TRUE(filters[1].endsWith("(*.jpg *.jpeg)"));
  EXPECT_TRUE(filters[2].startsWith(QString::fromUtf8("24bit ビットマップファイル(*.bmp)")));
  EXPECT_TRUE(filters[3].startsWith(QString::fromUtf8("すべてのファイル(*.*)")));
}

TEST_F(Save, WritesTheFinishedPictureInTheFormatOfTheName) {
  TempDir dir;
  const QImage expected = doc.CreateOutputBitmap();
  struct Case { const char* name; QByteArray format; bool exact; };
  const Case cases[] = {
      {"out.png", "png", true}, {"out.bmp", "bmp", true}, {"out.JPEG", "jpeg", false},
      {"out.jpg", "jpeg", false}, {"out.gif", "png", true}, {"typed", "png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SaveAsName(dir.file(c.name)));
    // A name typed without extension gets the dialog's default one.
    const QString written = QString(c.name) == "typed" ? dir.file("typed.png") : dir.file(c.name);
    QImageReader reader(written);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), c.format);
    const QImage back = reader.read().convertToFormat(QImage::Format_BGR888);
    ASSERT_EQ(back.size(), expected.size());
    if (c.exact) {
      EXPECT_EQ(back, expected);
    } else {
      // Lossy, but the same picture.
      double total = 0;
      for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x) {
          const QRgb a = back.pixel(x, y), b = expected.pixel(x, y);
          total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b));
        }
      EXPECT_LT(total / (3.0 * back.width() * back.height()), 4.0);
    }
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetPathName(), QFileInfo(written).absoluteFilePath());
    EXPECT_EQ(doc.GetTitle(), QFileInfo(written).fileName());
    doc.history.current->frames.push_back(BlurFrame{Rectangle, 0, 0, 2, 2});
    doc.history.RecordChange(kChangeEdit);
    doc.RefreshModified();
  }
}

TEST_F(Save, BitmapsHave24BitsAndNothingOfTheSourceComesAlong) {
  TempDir dir;
  ASSERT_TRUE(SaveAsName(dir.file("out.bmp")));
  QFile bmp(dir.file("out.bmp"));
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  const QByteArray header = bmp.read(30);
  ASSERT_EQ(header.size(), 30);
  EXPECT_EQ(header.left(2), "BM");
  EXPECT_EQ(uint8_t(header[28]) | (uint8_t(header[29]) << 8), 24);

  // A source with text and transparency: the saved PNG carries neither.
  QImage source(8, 8, QImage::Format_ARGB32);
  source.fill(qRgba(10, 20, 30, 0));
  source.setText("Author", "someone");
  auto holder = std::make_shared<CBitmapHolder>();
  ASSERT_TRUE(holder->LoadFromBitmap(source));
  doc.history.current->image = holder;
  doc.history.current->frames.clear();
  doc.OnNewDocument();
  doc.history.current = std::make_shared<CUndoItem>();
  doc.history.current->image = holder;
  ASSERT_TRUE(SaveAsName(dir.file("plain.png")));
  const QImage back(dir.file("plain.png"));
  EXPECT_FALSE(back.hasAlphaChannel());
  EXPECT_TRUE(back.textKeys().isEmpty());
}

// Photos with a wide-gamut profile (tests/data/icc, made by ImageMagick
// with colord's Adobe RGB and ProPhoto profiles; the Display P3 JPEG is
// written by Qt, as phones write it): the saved file carries no profile,
// so its numbers must be sRGB to look as the opened picture did.
TEST_F(Save, WideGamutPhotosAreSavedInSRgb) {
  TempDir dir;
  QImage p3(16, 8, QImage::Format_RGB32);
  p3.fill(qRgb(234, 51, 35));  // sRGB red in Display P3
  p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  ASSERT_TRUE(p3.save(dir.file("p3.jpg"), "JPEG", 100));
  const QString data = QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/icc/");
  struct Case {
    QString file;
    QPoint at;
    QRgb expected;
  };
  const Case cases[] = {
      {data + "adobe-rgb.png", {3, 3}, qRgb(255, 0, 0)},     // stored as (219, 0, 0)
      {data + "adobe-rgb.png", {3, 12}, qRgb(0, 255, 0)},    // (144, 255, 60)
      {data + "adobe-rgb.jpg", {3, 3}, qRgb(255, 0, 0)},
      {data + "prophoto.png", {3, 3}, qRgb(255, 0, 0)},      // (179, 70, 26)
      {data + "prophoto.png", {11, 3}, qRgb(0, 255, 0)},     // (138, 237, 78)
      {data + "prophoto.png", {19, 3}, qRgb(0, 0, 255)},     // (86, 35, 235)
      {dir.file("p3.jpg"), {3, 3}, qRgb(255, 0, 0)},
      // No profile, only the gAMA 0.45455 and sRGB's cHRM that ImageMagick
      // and many others write into every PNG: the numbers stay.
      {data + "gamma-only.png", {3, 3}, qRgb(40, 40, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file.toStdString() << " at " << c.at.x() << "," << c.at.y());
    const imaging::DecodedImage decoded = imaging::DecodeFile(c.file);
    ASSERT_FALSE(decoded.image.isNull());
    auto holder = std::make_shared<CBitmapHolder>();
    ASSERT_TRUE(holder->LoadFromBitmap(imaging::ApplyOrientationTag(decoded)));
    doc.history.current->image = holder;
    doc.history.current->frames.clear();
    ASSERT_TRUE(SaveAsName(dir.file("out.png")));
    QImageReader reader(dir.file("out.png"));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_FALSE(back.colorSpace().isValid());
    const QRgb got = back.pixel(c.at);
    // Pure colours at the edge of sRGB's gamut; JPEG and 8-bit steps of a
    // far wider space (ProPhoto's blue) move them by a few steps. Read as
    // sRGB they would be off by 30 and more.
    const int slack = c.file.endsWith(QLatin1String("gamma-only.png")) ? 0 : 10;
    EXPECT_NEAR(qRed(got), qRed(c.expected), slack);
    EXPECT_NEAR(qGreen(got), qGreen(c.expected), slack);
    EXPECT_NEAR(qBlue(got), qBlue(c.expected), slack);
  }
}

// A shared file replaced by Save As keeps its group and its mode, or the
// people of that group can no longer read it.
TEST_F(Save, ReplacedFileKeepsItsGroupAndMode) {
  // Another group this process may give a file: any group when it runs as
  // root, else one of its supplementary groups.
  gid_t other = gid_t(-1);
  if (geteuid() == 0) {
    setgrent();
    while (const group* g = getgrent()) {
      if (g->gr_gid != getegid()) {
        other = g->gr_gid;
        break;
      }
    }
    endgrent();
  } else {
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
      if (groups[i] != getegid()) other = groups[i];
  }
  if (other == gid_t(-1)) GTEST_SKIP() << "no group other than the user's own to give a file";
  TempDir dir;
  const QString path = dir.file("team.png");
  ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(path, "PNG"));
  const QByteArray native = QFile::encodeName(path);
  ASSERT_EQ(chown(native.constData(), uid_t(-1), other), 0);
  for (mode_t mode : {mode_t(0640), mode_t(0660), mode_t(0604)}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(native.constData(), mode), 0);
    ASSERT_TRUE(SaveAsName(path, nullptr, {"Yes"}));
    struct stat st {};
    ASSERT_EQ(stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(QImage(path).size(), doc.CreateOutputBitmap().size());  // it was written
  }
}

TEST_F(Save, FailedWriteKeepsTheOldFileAndTheDocument) {
  TempDir dir;
  QString target;
  // Each writer: PNG, BMP and JPEG, each written to the file as it is made.
  for (const char* name : {"keep.png", "keep.bmp", "keep.jpg"}) {
    SCOPED_TRACE(name);
    target = dir.file(name);
    {
      QFile old(target);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("the user's original");
    }
    const QString pathBefore = doc.GetPathName();
    const int indexBefore = doc.history.index;

    // A disk that fills up mid-write: the file size limit makes every write
    // past a few bytes fail, whoever runs the test (root ignores folder
    // permissions).
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    testing_support::DialogLog log;
    const bool saved = SaveAsName(target, &log, {"Yes", "OK"});
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(saved);
    ASSERT_FALSE(log.messages.isEmpty());
    EXPECT_EQ(log.messages.back(), QString::fromUtf8("セーブできません。"));
    EXPECT_EQ(log.icons.back(), "warning");
    QFile old2(target);
    ASSERT_TRUE(old2.open(QIODevice::ReadOnly));
    EXPECT_EQ(old2.readAll(), "the user's original");
    EXPECT_EQ(doc.GetPathName(), pathBefore);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.history.index, indexBefore);
    QDir(dir.path()).remove(name);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());  // no leftovers
  }
  {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the user's original");
  }

  if (geteuid() != 0) {  // a read-only folder stops only ordinary users
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(SaveAsName(target, nullptr, {"Yes", "OK"}));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

TEST_F(Save, QuestionOffersYesNoAndCancel) {
  doc.SetPathName("/tmp/photo.jpg", false);
  doc.SetModifiedFlag(true);
  struct Case { const char* answer; bool result; int dialogs; };
  for (const Case& c : {Case{"No", true, 0}, Case{"Cancel", false, 0}, Case{"Yes", false, 1}}) {
    SCOPED_TRACE(c.answer);
    bool result = !c.result;
    const auto log = RunWithDialogs([&] { result = doc.SaveModified(); }, {c.answer});
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0], QString::fromUtf8("photo.jpgへの変更をファイルに保存しますか？"));
    EXPECT_EQ(log.icons[0], "question");
    EXPECT_EQ(log.captions[0], "Velmora");
    EXPECT_EQ(result, c.result);  // Yes then a cancelled dialog gives up too
    EXPECT_EQ(log.fileDialogs, c.dialogs);
    EXPECT_TRUE(doc.IsModified());
  }
  doc.SetModifiedFlag(false);
  bool asked = false;
  const auto log = RunWithDialogs([&] { asked = !doc.SaveModified(); });
  EXPECT_FALSE(asked);
  EXPECT_TRUE(log.messages.isEmpty());
}

}  // namespace
