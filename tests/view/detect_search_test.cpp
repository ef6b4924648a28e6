// The 検出 commands in the whole program: a search runs while the window
// stays alive, adds its frames as one history entry, and changes nothing
// when it is cancelled (Esc, another command) or when the frames change
// under it.
#include <QStatusBar>

#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "view_fixture.h"

using namespace ids;
using view_testing::Program;

namespace {

QImage Sample() {
  return QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/detect-sample.png"));
}

QString StatusText(Program& p) { return p.frame->StatusBar()->currentMessage(); }

bool WaitForSearchEnd(Program& p) {
  return QTest::qWaitFor([&] { return !p.view->SearchRunning(); }, 120000);
}

TEST(DetectSearch, OneSearchIsOneEntry) {
  Program p(Sample());
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  const int entries = int(p.doc->history.entries.size());
  ASSERT_TRUE(cmds->Execute(ID_DETECT_ALL));
  EXPECT_TRUE(p.view->SearchRunning());
  ASSERT_TRUE(WaitForSearchEnd(p));
  // The line of text and the code: a rectangle each, in one entry.
  EXPECT_EQ(p.doc->history.current->frames.size(), 2u);
  EXPECT_EQ(int(p.doc->history.entries.size()), entries + 1);
  EXPECT_EQ(StatusText(p), QString::fromUtf8("顔 0、文字 1、コード 1 を見つけました"));
  EXPECT_TRUE(p.doc->IsModified());

  // The same search again finds the same things, framed already: no entry.
  ASSERT_TRUE(cmds->Execute(ID_DETECT_CODES));
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_EQ(p.doc->history.current->frames.size(), 2u);
  EXPECT_EQ(int(p.doc->history.entries.size()), entries + 1);

  ASSERT_TRUE(cmds->Execute(ID_EDIT_UNDO));
  EXPECT_TRUE(p.doc->history.current->frames.empty());
  EXPECT_FALSE(p.doc->IsModified());
}

// Esc through the real key path, another command, and an edit made while
// the search runs: each leaves the frames and the history as they were.
TEST(DetectSearch, CancelledOrOvertakenSearchChangesNothing) {
  Program p(Sample());
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  const auto entries = p.doc->history.entries.size();

  ASSERT_TRUE(cmds->Execute(ID_DETECT_ALL));
  ASSERT_TRUE(p.view->SearchRunning());
  cmds->UpdateCommandUI();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_FALSE(p.view->SearchRunning());
  EXPECT_EQ(StatusText(p), QString::fromUtf8("検出を中止しました"));

  ASSERT_TRUE(cmds->Execute(ID_DETECT_TEXT));
  ASSERT_TRUE(cmds->Execute(ID_MODE_ELLIPSE));
  EXPECT_FALSE(p.view->SearchRunning());

  // A frame drawn during the search (as a drag ends: the frame, then the
  // entry); the search's end then adds nothing.
  ASSERT_TRUE(cmds->Execute(ID_DETECT_CODES));
  p.doc->history.current->frames.push_back(BlurFrame{Rectangle, -400, -200, 50, 50});
  p.view->RecordAndRefresh();
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_EQ(p.doc->history.current->frames.size(), 1u);
  EXPECT_EQ(p.doc->history.entries.size(), entries + 1);
  EXPECT_EQ(StatusText(p), QString::fromUtf8("検出の間に絵か枠が変わったため、見つけた枠は加えませんでした"));

  // Nothing arrives late from the cancelled searches either.
  QTest::qWait(300);
  EXPECT_EQ(p.doc->history.current->frames.size(), 1u);
}

// Closing the program while a search runs neither hangs nor crashes.
TEST(DetectSearch, ExitDuringSearch) {
  auto p = std::make_unique<Program>(Sample());
  ASSERT_TRUE(p->ok);
  ASSERT_TRUE(p->frame->Commands()->Execute(ID_DETECT_ALL));
  ASSERT_TRUE(p->view->SearchRunning());
  p.reset();
}

}  // namespace
