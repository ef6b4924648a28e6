// Memory running out in the middle of a step ends that step, not the
// program: the user is told, the document and its history stay as they
// were, and the program goes on. The steps here are started by their keys
// in the whole program, so the failure travels the way a real one does:
// out of the worker, up through the command, which has the application
// object tell it.
//
// This folder's program runs under the program's own application object,
// which tells it; so it has a main() of its own.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "../view/view_fixture.h"
#include "framework/GuardedApplication.h"
#include "framework/StringTable.h"
#include "imaging/PictureMemory.h"
#include "resources/ids.h"

namespace {

using testing_support::RunWithDialogs;
using view_testing::Program;

// What a failed step must leave alone.
struct Snapshot {
  int index = 0;
  size_t entries = 0;
  std::vector<BlurFrame> frames;
  int32_t style = 0, level = 0;
  QString title;
  bool modified = false;
  QString clipboardText;

  static Snapshot Of(Program& p) {
    Snapshot s;
    s.index = p.doc->history.index;
    s.entries = p.doc->history.entries.size();
    s.frames = p.State().frames;
    s.style = p.State().hideStyle;
    s.level = p.State().blurLevel;
    s.title = p.frame->windowTitle();
    s.modified = p.doc->IsModified();
    s.clipboardText = QGuiApplication::clipboard()->text();
    return s;
  }
  void ExpectSame(const Snapshot& o) const {
    EXPECT_EQ(index, o.index);
    EXPECT_EQ(entries, o.entries);
    EXPECT_EQ(frames, o.frames);
    EXPECT_EQ(style, o.style);
    EXPECT_EQ(level, o.level);
    EXPECT_EQ(title, o.title);
    EXPECT_EQ(modified, o.modified);
    EXPECT_EQ(clipboardText, o.clipboardText);
  }
};

TEST(OutOfMemory, AStepWithoutItsMemoryIsToldAndTheDocumentAndHistoryStay) {
  struct Step {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    // Readies the state so that the step needs a new picture block.
    std::function<void(Program&)> prepare;
    // Whether the step was carried out (false after the failure, true when
    // it is tried again).
    std::function<bool(Program&, const QString& target)> done;
  };
  const Step steps[] = {
      {"Save As", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, [](Program&) {},
       [](Program& p, const QString& target) {
         return QFileInfo::exists(target) && p.doc->GetPathName() == target;
       }},
      // The mosaic is made by the copy that needs it (nothing has painted
      // since it was chosen).
      {"Copy", Qt::Key_C, Qt::ControlModifier, [](Program& p) { p.State().hideStyle = kHideMosaic; },
       [](Program&, const QString&) {
         const QMimeData* data = QGuiApplication::clipboard()->mimeData();
         return data && data->hasFormat(QStringLiteral("image/png"));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Large enough for its copies to be picture blocks (a megabyte and
    // more), small enough for them to be made when needed, not in the
    // background.
    Program program(view_testing::Pattern(800, 500));
    ASSERT_TRUE(program.ok);
    program.frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.frame));
    QWidget* port = program.view->viewport();
    const QPoint centre = port->rect().center();
    QTest::mousePress(port, Qt::LeftButton, {}, centre - QPoint(60, 40));
    QTest::mouseMove(port, centre + QPoint(50, 30));
    QTest::mouseRelease(port, Qt::LeftButton, {}, centre + QPoint(50, 30));
    ASSERT_EQ(program.State().frames.size(), 1u);
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    step.prepare(program);
    const QString target = program.dir.file(QStringLiteral("out.png"));
    const auto answerFile = [&target](QFileDialog* dialog) { testing_support::AcceptFileDialog(dialog, target); };
    const Snapshot before = Snapshot::Of(program);

    imaging::FailNextPictureBlockForTesting();
    const auto failed = RunWithDialogs([&] { QTest::keyClick(program.view, step.key, step.mods); }, {"OK"}, answerFile);
    EXPECT_EQ(failed.messages, QStringList{AfxLoadString(ids::IDS_OUT_OF_MEMORY)});
    EXPECT_EQ(failed.icons, QStringList{QStringLiteral("warning")});
    EXPECT_FALSE(step.done(program, target));
    Snapshot::Of(program).ExpectSame(before);
    EXPECT_FALSE(QFileInfo::exists(target));

    // The program goes on: the same step, with its memory, is carried out
    // (once the window is active again after the message).
    program.frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.frame));
    program.view->setFocus(Qt::OtherFocusReason);
    const auto again = RunWithDialogs([&] { QTest::keyClick(program.view, step.key, step.mods); }, {"OK"}, answerFile);
    EXPECT_TRUE(again.messages.isEmpty()) << again.messages.join(" | ").toStdString();
    EXPECT_TRUE(step.done(program, target));
    EXPECT_EQ(program.doc->history.index, before.index);
    EXPECT_EQ(program.doc->history.entries.size(), before.entries);
    QGuiApplication::clipboard()->clear();
  }
}

}  // namespace

// As the program's own main(): the guard is the application object.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing_support::PrepareHomes();
  CGuardedApplication app(argc, argv, ids::IDS_OUT_OF_MEMORY);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
