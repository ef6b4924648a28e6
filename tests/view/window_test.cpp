// What a new user meets in the window, fed as it arrives: the history's
// first entry after remembered settings, the tool bar after a search that
// ends in the background, moving a frame with Shift, the status bar's
// hints about the level and about undone search frames, and the empty
// window's hint.
#include <QFileDialog>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "view_fixture.h"

using namespace ids;
using view_testing::Pattern;
using view_testing::Program;

namespace {

QString Status(const Program& p) { return p.frame->StatusBar()->currentMessage(); }

// The keyboard focus, where a key press lands (window shortcuts need the
// window active, which a dialog that just closed may have left otherwise).
QWidget* Focused(const Program& p) {
  p.frame->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(p.frame));
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus : p.frame;
}

// A drag on the view with the left button, holding `modifiers`.
void Drag(Program& p, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* port = p.view->viewport();
  QTest::mousePress(port, Qt::LeftButton, modifiers, from);
  QTest::mouseMove(port, (from + to) / 2);
  QTest::mouseMove(port, to);
  QTest::mouseRelease(port, Qt::LeftButton, modifiers, to);
}

QPoint At(const Program& p, int x, int y) { return p.view->ImageToClientRect(x, y, 0, 0).topLeft(); }

bool WaitForSearchEnd(Program& p) {
  return QTest::qWaitFor([&] { return !p.view->SearchRunning(); }, 120000);
}

}  // namespace

// Outside, filled, then a black picture opened and saved: an undo back to
// the opened state shows (and would save) exactly what was saved, and the
// title rightly says it is.
TEST(Window, UndoToTheOpenedStateShowsWhatWasSaved) {
  Program p(Pattern(120, 90));
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  ASSERT_TRUE(cmds->Execute(ID_BLUR_OUTSIDE));
  ASSERT_TRUE(cmds->Execute(ID_HIDE_FILL));
  QImage black(200, 150, QImage::Format_RGB32);
  black.fill(Qt::black);
  // The question about the unsaved changes is answered いいえ.
  bool opened = false;
  testing_support::RunWithDialogs([&] { opened = p.OpenPicture(black, QStringLiteral("b.png")); }, {"No"});
  ASSERT_TRUE(opened);
  ASSERT_EQ(p.State().hideStyle, int(kHideFill));

  const QString saved = p.dir.file(QStringLiteral("s0.png"));
  const auto log = testing_support::RunWithDialogs([&] { EXPECT_TRUE(cmds->Execute(ID_FILE_SAVE_AS)); }, {},
                                                   [&](QFileDialog* dlg) { testing_support::AcceptFileDialog(dlg, saved); });
  ASSERT_TRUE(log.messages.isEmpty()) << log.messages.join(" / ").toStdString();
  ASSERT_EQ(p.frame->windowTitle(), QStringLiteral("s0.png - Velmora"));

  Drag(p, At(p, -40, -30), At(p, 30, 20));
  ASSERT_EQ(p.State().frames.size(), 1u);
  ASSERT_EQ(p.frame->windowTitle(), QStringLiteral("s0.png * - Velmora"));
  QTest::keyClick(Focused(p), Qt::Key_Z, Qt::ControlModifier);

  EXPECT_EQ(p.frame->windowTitle(), QStringLiteral("s0.png - Velmora"));
  EXPECT_EQ(p.State().blurInside, 0);
  EXPECT_EQ(p.State().hideStyle, int(kHideFill));
  const QImage file(saved);
  EXPECT_EQ(p.doc->CreateOutputBitmap().convertToFormat(QImage::Format_RGB32), file.convertToFormat(QImage::Format_RGB32));
}

// A search's frames arrive from the background: the undo button on the
// tool bar is enabled right away, and the first click on it undoes them.
TEST(Window, ToolBarUndoFollowsASearchThatEndsInTheBackground) {
  Program p(QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/detect-sample.png")));
  ASSERT_TRUE(p.ok);
  QAction* undo = p.frame->Commands()->Action(ID_EDIT_UNDO);
  ASSERT_TRUE(undo);
  auto* button = qobject_cast<QToolButton*>(p.frame->ToolBar()->widgetForAction(undo));
  ASSERT_TRUE(button);
  ASSERT_TRUE(p.frame->Commands()->Execute(ID_DETECT_ALL));
  ASSERT_TRUE(WaitForSearchEnd(p));
  ASSERT_FALSE(p.State().frames.empty());
  // No key or click comes in between: the button must follow by itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 2000));
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_TRUE(p.State().frames.empty());
  EXPECT_FALSE(p.doc->IsModified());
}

// Shift+drag inside a frame moves it, at its size, as one entry; a plain
// drag there still draws a new frame; a drag on an edge still reshapes.
TEST(Window, ShiftDragInsideAFrameMovesIt) {
  Program p(Pattern(300, 200));
  ASSERT_TRUE(p.ok);
  p.view->SetZoom(100.0f, -1, -1, true);  // one picture pixel per client pixel
  p.State().frames = {BlurFrame{Rectangle, -100, -60, 60, 40}, BlurFrame{Ellipse, 20, 0, 80, 60}};
  p.view->GrowCanvasExtent();
  p.view->RecalcCanvas(true);
  p.doc->history.RecordChange(kChangeEdit);
  const int entries = int(p.doc->history.entries.size());

  // Inside the rectangle (the lower frame), 30 right and 25 down.
  Drag(p, At(p, -80, -45), At(p, -50, -20), Qt::ShiftModifier);
  ASSERT_EQ(p.State().frames.size(), 2u);
  EXPECT_EQ(p.State().frames.back(), (BlurFrame{Rectangle, -70, -35, 60, 40}));
  EXPECT_EQ(p.State().frames.front(), (BlurFrame{Ellipse, 20, 0, 80, 60}));
  EXPECT_EQ(int(p.doc->history.entries.size()), entries + 1);
  EXPECT_TRUE(p.doc->IsModified());
  // One undo puts it back.
  QTest::keyClick(Focused(p), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(p.State().frames.back(), (BlurFrame{Ellipse, 20, 0, 80, 60}));
  EXPECT_EQ(p.State().frames.front(), (BlurFrame{Rectangle, -100, -60, 60, 40}));

  // Without Shift the same drag draws a third frame and moves nothing.
  Drag(p, At(p, -80, -45), At(p, -50, -20));
  ASSERT_EQ(p.State().frames.size(), 3u);
  EXPECT_EQ(p.State().frames.back(), (BlurFrame{Rectangle, -80, -45, 30, 25}));
  EXPECT_EQ(p.State().frames.front(), (BlurFrame{Rectangle, -100, -60, 60, 40}));

  // With Shift, away from every frame, a drag still draws one.
  Drag(p, At(p, 110, -90), At(p, 140, -70), Qt::ShiftModifier);
  ASSERT_EQ(p.State().frames.size(), 4u);
  EXPECT_EQ(p.State().frames.back(), (BlurFrame{Rectangle, 110, -90, 30, 20}));
}

// What the status bar says about the level: nothing for a level that
// hides, the reason and the way out for one that does not.
TEST(Window, StatusBarWarnsWhenTheLevelHidesTooLittle) {
  const QString tooWeak = LoadString(IDS_LEVEL_TOO_WEAK), cannot = LoadString(IDS_LEVEL_CANNOT_HIDE);
  const QString nothing = LoadString(IDS_LEVEL_HIDES_NOTHING);
  struct Case {
    const char* name;
    int32_t style, level, inside;
    std::vector<BlurFrame> frames;
    QString expected;
  } const cases[] = {
      {"a face-sized frame at 20", kHideBlur, 20, 1, {BlurFrame{Ellipse, -100, -100, 240, 200}}, QString()},
      {"a larger one at 20", kHideBlur, 20, 1, {BlurFrame{Ellipse, -200, -200, 400, 300}},
       tooWeak.arg(20).arg(25)},
      {"a mosaic of it", kHideMosaic, 20, 1, {BlurFrame{Ellipse, -200, -200, 400, 300}}, tooWeak.arg(20).arg(25)},
      {"a line of text is measured by its height", kHideBlur, 4, 1, {BlurFrame{Rectangle, -600, 0, 1200, 40}},
       QString()},
      {"only the part on the picture counts", kHideBlur, 20, 1, {BlurFrame{Rectangle, -5000, -5000, 4100, 4500}},
       QString()},
      {"beyond what the strongest level hides", kHideBlur, 80, 1, {BlurFrame{Rectangle, -1000, -550, 2000, 1100}},
       cannot},
      {"the fill hides at any level", kHideFill, 1, 1, {BlurFrame{Rectangle, -500, -350, 1000, 700}}, QString()},
      {"the surroundings too", kHideSurroundings, 1, 1, {BlurFrame{Rectangle, -500, -350, 1000, 700}}, QString()},
      {"a blur at 0", kHideBlur, 0, 1, {BlurFrame{Rectangle, 0, 0, 10, 10}},
       nothing.arg(0).arg(LoadString(IDS_STYLE_BLUR))},
      {"a mosaic at 1", kHideMosaic, 1, 0, {}, nothing.arg(1).arg(LoadString(IDS_STYLE_MOSAIC))},
      {"nothing hidden at 0", kHideMosaic, 0, 1, {}, QString()},
  };
  Program p(Pattern(2000, 1200));
  ASSERT_TRUE(p.ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.State().hideStyle = c.style;
    p.State().blurLevel = c.level;
    p.State().blurInside = c.inside;
    p.State().frames = c.frames;
    EXPECT_EQ(p.view->HidingWarning(), c.expected);
  }

  // Through the real commands: the mosaic chosen at level 0 says so, and
  // the fill chosen then takes the warning away again.
  p.State().frames = {BlurFrame{Rectangle, -50, -50, 100, 100}};
  p.State().hideStyle = kHideBlur;
  p.State().blurLevel = 0;
  ASSERT_TRUE(p.frame->Commands()->Execute(ID_HIDE_MOSAIC));
  EXPECT_EQ(Status(p), nothing.arg(0).arg(LoadString(IDS_STYLE_MOSAIC)));
  ASSERT_TRUE(p.frame->Commands()->Execute(ID_HIDE_FILL));
  EXPECT_EQ(Status(p), LoadString(AFX_IDS_IDLEMESSAGE));
}

// "…を見つけました" goes once its frames are undone; a redo does not
// bring back a count the user may take for a new search.
TEST(Window, SearchCountGoesWhenItsFramesAreUndone) {
  Program p(QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/detect-sample.png")));
  ASSERT_TRUE(p.ok);
  ASSERT_TRUE(p.frame->Commands()->Execute(ID_DETECT_ALL));
  ASSERT_TRUE(WaitForSearchEnd(p));
  const QString found = LoadString(IDS_DETECT_FOUND).section(QLatin1Char(' '), 1);
  ASSERT_TRUE(Status(p).contains(found)) << Status(p).toStdString();
  // A frame drawn after the search keeps the count: its frames stand.
  Drag(p, At(p, -300, 150), At(p, -250, 180));
  EXPECT_TRUE(Status(p).contains(found));
  QTest::keyClick(Focused(p), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Status(p).contains(found));
  QTest::keyClick(Focused(p), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(p.State().frames.empty());
  EXPECT_EQ(Status(p), LoadString(AFX_IDS_IDLEMESSAGE));
}

// The empty window says what to do; a picture takes the words away.
TEST(Window, EmptyWindowAsksForAPicture) {
  Program p;
  ASSERT_TRUE(p.ok);
  const auto inkInMiddle = [&] {
    const QImage shown = p.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = p.view->backgroundRgb | 0xFF000000u;
    int ink = 0;
    for (int y = shown.height() / 2 - 30; y < shown.height() / 2 + 30; ++y)
      for (int x = 0; x < shown.width(); ++x) ink += (shown.pixel(x, y) | 0xFF000000u) != background;
    return ink;
  };
  EXPECT_GT(inkInMiddle(), 100);
  QImage plain(400, 300, QImage::Format_RGB32);
  plain.fill(QColor::fromRgb(p.view->backgroundRgb));
  ASSERT_TRUE(p.OpenPicture(plain, QStringLiteral("plain.png")));
  p.view->Repaint();
  EXPECT_EQ(inkInMiddle(), 0);
}
