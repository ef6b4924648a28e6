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
  EXPECT_EQ(StatusText(p), QString::fromUtf8(
                               "顔 0、文字 1、コード 1 を見つけました。ぼかし・モザイクの下の文字は読み戻されることがあります"));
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

// The check reads the original picture under the hidden areas: words
// under a blurred frame are marked (not as frames), the words outside it
// are not, and any edit retires the marks.
TEST(DetectSearch, CheckMarksWordsUnderTheBlur) {
  Program p(Sample());
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  CUndoItem& state = *p.doc->history.current;
  // Picture 900 × 500: image x = column - 450, y = row - 250. A frame over
  // "Invoice 4711" (columns 60..330), one over empty page.
  state.frames = {BlurFrame{Rectangle, 60 - 450, 70 - 250, 270, 50}, BlurFrame{Rectangle, -400, 100, 200, 100}};
  p.view->RecordAndRefresh();
  ASSERT_TRUE(cmds->Execute(ID_CHECK_HIDDEN));
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_EQ(p.doc->history.current->frames.size(), 2u);
  ASSERT_EQ(p.view->checkMarks.size(), 2u);  // "Invoice" and "4711", not "Smith"
  for (const QRect& m : p.view->checkMarks) EXPECT_TRUE(QRect(60, 70, 270, 50).intersects(m)) << m.x();
  EXPECT_EQ(StatusText(p),
            QString::fromUtf8("ぼかし・モザイクの下に文字が 2 個あります（塗りつぶしで確実に隠せます）"));

  // Only the styles a matching attack reads back count: the mosaic as the
  // blur, the two fills not at all.
  const struct {
    int style;
    size_t marks;
  } styles[] = {{ID_HIDE_MOSAIC, 2}, {ID_HIDE_FILL, 0}, {ID_HIDE_SURROUNDINGS, 0}, {ID_HIDE_BLUR, 2}};
  for (const auto& c : styles) {
    ASSERT_TRUE(cmds->Execute(c.style));
    ASSERT_TRUE(cmds->Execute(ID_CHECK_HIDDEN));
    ASSERT_TRUE(WaitForSearchEnd(p));
    EXPECT_EQ(p.view->checkMarks.size(), c.marks) << c.style;
    if (c.marks == 0) EXPECT_EQ(StatusText(p), QString::fromUtf8("文字を見つけた枠はありません")) << c.style;
  }

  // Blurring the outside instead hides "Smith" (and what is read into the code).
  ASSERT_TRUE(cmds->Execute(ID_BLUR_OUTSIDE));
  ASSERT_TRUE(cmds->Execute(ID_CHECK_HIDDEN));
  ASSERT_TRUE(WaitForSearchEnd(p));
  bool smith = false;
  for (const QRect& m : p.view->checkMarks) smith = smith || m.contains(QPoint(400, 95));
  EXPECT_TRUE(smith);

  // Frames over nothing but the page: nothing to tell.
  ASSERT_TRUE(cmds->Execute(ID_BLUR_INSIDE));
  p.doc->history.current->frames = {BlurFrame{Rectangle, -400, 100, 200, 100}};
  p.view->RecordAndRefresh();
  ASSERT_TRUE(cmds->Execute(ID_CHECK_HIDDEN));
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_TRUE(p.view->checkMarks.empty());
  EXPECT_EQ(StatusText(p), QString::fromUtf8("文字を見つけた枠はありません"));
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
