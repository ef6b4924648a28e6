// Start-up and shut-down: the settings, the command line, the first window.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "test_support.h"

namespace {

// A throwaway settings object is asked for its file name, so the path follows whatever format and
// location Qt uses on this platform.
QString SettingsPath() { return QSettings("Brindlewick", "Velmora").fileName(); }

// The temporary object ends with its statement, which flushes the emptied settings before the file
// is removed. In the other order that flush could write the file again. Removing a file that is
// not there merely returns false, which is ignored.
void ClearSettings() {
  QSettings("Brindlewick", "Velmora").clear();
  QFile::remove(SettingsPath());
}

class Startup : public ::testing::Test {
 protected:
  // Clearing before the test as well as after it keeps values left by an interrupted run from
  // changing the defaults a test expects.
  void SetUp() override { ClearSettings(); }
  void TearDown() override { ClearSettings(); }
};

TEST_F(Startup, DefaultsAndNoSettingsLeftBehind) {
  {
    CKelvoApp app({"velmora"});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.backgroundR, 219);
    EXPECT_EQ(app.backgroundG, 215);
    EXPECT_EQ(app.backgroundB, 213);
    EXPECT_EQ(app.deleteSettingsOnExit, 1);
    EXPECT_EQ(app.BackgroundRgb(), qRgb(219, 215, 213));
    EXPECT_EQ(app.MainFrame()->windowTitle(), QString::fromUtf8("無題 - Velmora"));
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_FALSE(app.Document()->history.current);
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  // Checked after the inner block, when the app object is gone too, so nothing it does while being
  // destroyed can bring the file back unnoticed.
  EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
  // The folder that would hold the settings file must be absent as well, not just the file.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(SettingsPath()).absolutePath()));
}

TEST_F(Startup, KeptSettingsSurviveTheRunUntouched) {
  {
    // The block ends the settings object, and so writes the values to disk, before the file is
    // read below.
    QSettings s("Brindlewick", "Velmora");
    s.setValue("Settings/DeleteSettingsOnExit", 0);
    s.setValue("Settings/BackGround_R", 300);
    s.setValue("Settings/BackGround_B", -1);
  }
  QFile file(SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The raw bytes are kept rather than the values, so a reordered key, an added default or a
  // corrected number would also count as a change.
  const QByteArray before = file.readAll();
  file.close();
  {
    CKelvoApp app({"velmora"});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.backgroundR, 300);
    // 300 is 256 + 44, so the colour gets 44 while the field keeps the 300 it read.
    EXPECT_EQ(qRed(app.BackgroundRgb()), 44);   // the low byte, not clamped
    // -1 has all its bits set, so its low byte is 255; clamping would have given 0.
    EXPECT_EQ(qBlue(app.BackgroundRgb()), 255);
    EXPECT_EQ(app.deleteSettingsOnExit, 0);
    app.ExitInstance();
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
}

// The delete flag is not written here, so its default of 1 applies: the value counts for this run
// and the file goes at its end.
TEST_F(Startup, HandWrittenValuesAreReadThenDeletedAtExit) {
  {
    QSettings s("Brindlewick", "Velmora");
    s.setValue("Settings/BackGround_G", 12);
  }
  {
    CKelvoApp app({"velmora"});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.backgroundG, 12);
    app.ExitInstance();
  }
  EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
}

TEST_F(Startup, RecentFilesAreKeptWhenSettingsAreKept) {
  testing_support::TempDir dir;
  const QString picture = dir.file("a.png");
  ASSERT_TRUE(testing_support::PatternImage(4, 4).save(picture));
  // Without this 0 the file, and the recent list in it, would be deleted at exit. The temporary
  // writes it out before the app starts.
  QSettings("Brindlewick", "Velmora").setValue("Settings/DeleteSettingsOnExit", 0);
  {
    CKelvoApp app({"velmora", picture});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.MainFrame()->windowTitle(), QString::fromUtf8("a.png - Velmora"));
    app.ExitInstance();
  }
  QSettings s("Brindlewick", "Velmora");
  // The entry holds the absolute path, while the title above shows the bare file name.
  EXPECT_EQ(s.value("Recent File List/File1").toString(), QFileInfo(picture).absoluteFilePath());
}

TEST_F(Startup, MissingFileOnTheCommandLineEndsTheProgramAfterItsMessage) {
  testing_support::TempDir dir;
  const QString missing = dir.file("nothing.png");
  CKelvoApp app({"velmora", missing});
  bool started = true;
  const auto log = testing_support::RunWithDialogs([&] { started = app.InitInstance(); });
  EXPECT_FALSE(started);
  // Fatal on a mismatch, because the lines below index the first entry of each list.
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.messages[0], QString::fromUtf8("%1 が見つかりませんでした。").arg(missing));
  EXPECT_EQ(log.icons[0], "warning");
  EXPECT_EQ(log.captions[0], "Velmora");
  EXPECT_FALSE(app.MainFrame());
  // Shutting down must also work after a start that failed and left no main window.
  app.ExitInstance();
}

// Arguments starting with "-" are switches up to "--"; the first other
// argument names the picture.
TEST(CommandLineSwitches, AreToldFromFileNames) {
  struct Case {
    QStringList args;
    CommandLine::Action action;
    const char* path;
    QStringList ignored;
  };
  // The first element is the program's own name. A switch that sets the action does not stop the
  // parsing: "pic.png" is kept beside Version. Unknown switches are collected in `ignored`, but a
  // second file name is dropped without being listed there. After "--" even "--help" is a file
  // name, a lone "-" is one too, and an empty argument is skipped.
  const Case cases[] = {
      {{"velmora"}, CommandLine::Run, "", {}},
      {{"velmora", "pic.png"}, CommandLine::Run, "pic.png", {}},
      {{"velmora", "--help"}, CommandLine::Help, "", {}},
      {{"velmora", "pic.png", "--version"}, CommandLine::Version, "pic.png", {}},
      {{"velmora", "--fullscreen", "pic.png", "b.png"}, CommandLine::Run, "pic.png", {"--fullscreen"}},
      {{"velmora", "--", "--help"}, CommandLine::Run, "--help", {}},
      {{"velmora", "-", "x"}, CommandLine::Run, "-", {}},
      {{"velmora", "", "-q", "a.png"}, CommandLine::Run, "a.png", {"-q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.path, QString::fromUtf8(c.path));
    EXPECT_EQ(line.ignored, c.ignored);
  }
}

// File names are plain text everywhere: in messages and in the title.
TEST_F(Startup, FileNamesShowAsPlainText) {
  testing_support::TempDir dir;
  {
    // A missing file whose name looks like markup: the message shows it as is.
    CKelvoApp app({"velmora", dir.file("a<b>c.png")});
    // Starts as AutoText so that the test fails if the label was never found.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer timer;
    timer.setInterval(5);
    // InitInstance blocks inside the modal message box, whose own event loop keeps this timer
    // firing. Ticks before the box is active do nothing.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // This is the object name Qt itself gives to the label with the message text.
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        format = label->textFormat();
        shown = label->text();
      }
      // Ends the box's event loop; without it InitInstance would never return.
      box->done(QMessageBox::Ok);
    });
    timer.start();
    EXPECT_FALSE(app.InitInstance());
    timer.stop();
    app.ExitInstance();
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(shown.contains(QStringLiteral("a<b>c.png")));
  }
  {
    // Qt treats "[*]" in a window title as the place for the modified mark and takes it out unless
    // it is escaped. The title is therefore read from the native window's handle, where that
    // replacement has already been made.
    const QString path = dir.file("x[*]y.png");
    ASSERT_TRUE(testing_support::PatternImage(4, 4).save(path, "PNG"));
    CKelvoApp app({"velmora", path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.MainFrame()->windowHandle());
    EXPECT_EQ(app.MainFrame()->windowHandle()->title(), QStringLiteral("x[*]y.png - Velmora"));
    app.ExitInstance();
  }
}

// Qt's own buttons and dialogs speak the program's language.
TEST_F(Startup, QtsStandardTextsAreJapanese) {
  CKelvoApp app({"velmora"});
  ASSERT_TRUE(app.InitInstance());
  // Built after InitInstance, so that its buttons get their texts with the program's language
  // already in place. The box is never shown.
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Only part of the text is compared, since a button may carry a shortcut letter beside the word.
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().contains(QString::fromUtf8("はい")));
  EXPECT_TRUE(box.button(QMessageBox::No)->text().contains(QString::fromUtf8("いいえ")));
  EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().contains(QString::fromUtf8("キャンセル")));
  app.ExitInstance();
}

}  // namespace
