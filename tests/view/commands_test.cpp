// The view's commands with their enabled states and radio marks, and the
// frame context menu, driven through the real frame's actions and a real
// pop-up menu on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QScrollBar>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "test_support.h"
#include "view/KelvoView.h"

using namespace ids;
using testing_support::PatternImage;
using testing_support::TempDir;

namespace {

// Image coordinates have their origin at the picture's centre, so the 300 x 200 picture spans -150
// to 150 and -100 to 100. This box covers x -60 to 20 and y -40 to 20, the oval below x 30 to 100
// and y 10 to 60: both lie inside the picture and do not overlap.
const BlurFrame kBox{Rectangle, -60, -40, 80, 60};
const BlurFrame kOval{Ellipse, 30, 10, 70, 50};

// Tests call Start first; it fills the raw pointers, which belong to the program held in app and
// are good only as long as it lives.
class ViewCommands : public ::testing::Test {
 protected:
  // app is still null when a test builds its own program instead of calling Start.
  void TearDown() override {
    if (app) app->ExitInstance();
  }

  // Starts the program, with a 300 x 200 picture unless told otherwise.
  void Start(bool withPicture = true) {
    QStringList args{"velmora"};
    if (withPicture) {
      args << dir.file("pic.png");
      ASSERT_TRUE(PatternImage(300, 200).save(args.last()));
    }
    app = std::make_unique<CKelvoApp>(args);
    ASSERT_TRUE(app->InitInstance());
    // Fetched after InitInstance, which has to bring up the frame, the view and the document
    // first.
    view = app->View();
    doc = app->Document();
    cmds = app->MainFrame()->Commands();
    // Registering again is harmless: each id keeps one handler.
    view->RegisterCommands();
  }

  // Needs a picture, since without one history.current is null. What is written through the
  // reference goes into the current state and makes no history entry.
  std::vector<BlurFrame>& Frames() { return doc->history.current->frames; }
  // Sets up frames without a command, so the entry count stays at 1 and the title unmarked. The
  // extent grows before the canvas is recalculated because the canvas size follows from the
  // extent.
  void SetFrames(std::vector<BlurFrame> frames) {
    Frames() = std::move(frames);
    view->GrowCanvasExtent();
    view->RecalcCanvas(true);
  }
  int Entries() const { return int(doc->history.entries.size()); }
  bool TitleMarked() const { return app->MainFrame()->windowTitle().contains(QStringLiteral(" *")); }
  // The action holds the state of its last update, so the update comes first and the answer fits
  // the document as it is now.
  bool Enabled(int id) {
    cmds->UpdateCommandUI();
    return cmds->Action(id)->isEnabled();
  }
  bool Marked(int id) {
    cmds->UpdateCommandUI();
    return cmds->Action(id)->isChecked();
  }
  // A point on the left edge of a frame, halfway down.
  QPoint OnLeftEdge(const BlurFrame& f) const {
    // Mapped with the zoom, scroll and canvas of this moment; a point kept across a change of
    // these would miss the edge.
    const QRect r = view->ImageToClientRect(f.x, f.y, f.width, f.height);
    return QPoint(r.left(), r.center().y());
  }

  TempDir dir;
  std::unique_ptr<CKelvoApp> app;
  CKelvoView* view = nullptr;
  CKelvoDoc* doc = nullptr;
  CCommandManager* cmds = nullptr;
};

TEST_F(ViewCommands, TheViewRegistersItsCommandsWithTheFrame) {
  // No explicit registration here: opening the program must be enough.
  ASSERT_TRUE(PatternImage(30, 20).save(dir.file("p.png")));
  // A program apart from the fixture's, because Start registers the commands once more and would
  // hide a start-up that had not done so.
  CKelvoApp fresh({"velmora", dir.file("p.png")});
  ASSERT_TRUE(fresh.InitInstance());
  CCommandManager* own = fresh.MainFrame()->Commands();
  own->UpdateCommandUI();
  for (int id : {ID_MODE_RECTANGLE, ID_BLUR_INSIDE, ID_FILE_SAVE_AS}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(own->Action(id)->isEnabled());
  }
  // TearDown knows only the fixture's program, so this one is ended by hand.
  fresh.ExitInstance();
}

TEST_F(ViewCommands, WithoutAPictureEveryCommandIsDisabledAndDoesNothing) {
  Start(false);
  // With no current state, Frames() must not be used in this test.
  ASSERT_FALSE(doc->history.current);
  for (int id : {ID_DELETE_ALL_FRAMES, ID_MODE_RECTANGLE, ID_MODE_ELLIPSE, ID_BLUR_INSIDE,
                 ID_BLUR_OUTSIDE, ID_EDIT_UNDO, ID_EDIT_REDO, ID_FILE_SAVE_AS, ID_EDIT_COPY}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(Enabled(id));
    // Execute reports false for a disabled command, which shows that the state is checked on
    // running too and not just displayed.
    EXPECT_FALSE(cmds->Execute(id));
  }
  // The view's own settings stay too: a mode needs a state to be chosen.
  EXPECT_EQ(view->newFrameKind, Rectangle);
  EXPECT_EQ(view->blurInside, 1);
}

TEST_F(ViewCommands, EnabledStatesAndMarksOfAFreshPicture) {
  Start();
  struct Case {
    int id;
    bool enabled;
    bool marked;
  } const cases[] = {
      {ID_MODE_RECTANGLE, true, true}, {ID_MODE_ELLIPSE, true, false},
      {ID_BLUR_INSIDE, true, true},    {ID_BLUR_OUTSIDE, true, false},
      {ID_DELETE_ALL_FRAMES, false, false}, {ID_EDIT_UNDO, false, false},
      {ID_EDIT_REDO, false, false},    {ID_FILE_SAVE_AS, true, false},
      {ID_EDIT_COPY, true, false},
  };
  // One mode and one side are marked from the start. Undo, redo and delete all are off because
  // there is one entry and no frame, while saving and copying need no edit first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Enabled(c.id), c.enabled);
    EXPECT_EQ(Marked(c.id), c.marked);
  }
}

TEST_F(ViewCommands, ModesRecordNothingAndUndoBringsBackTheEntrysMode) {
  Start();
  // The mode goes into the current state and the view, and waits there for the next recorded edit
  // to carry it into the history.
  ASSERT_TRUE(cmds->Execute(ID_MODE_ELLIPSE));
  EXPECT_EQ(doc->history.current->newFrameKind, Ellipse);
  EXPECT_EQ(view->newFrameKind, Ellipse);
  EXPECT_EQ(Entries(), 1);
  EXPECT_FALSE(TitleMarked());
  EXPECT_TRUE(Marked(ID_MODE_ELLIPSE));
  EXPECT_FALSE(Marked(ID_MODE_RECTANGLE));

  ASSERT_TRUE(cmds->Execute(ID_BLUR_OUTSIDE));  // entry 1 keeps ellipse mode
  // Changes the current state but not entry 1, which must be separate from it: the undo below
  // still finds Ellipse there.
  ASSERT_TRUE(cmds->Execute(ID_MODE_RECTANGLE));
  ASSERT_TRUE(cmds->Execute(ID_BLUR_INSIDE));   // entry 2 keeps rectangle mode
  EXPECT_EQ(Entries(), 3);

  // From entry 2 back to entry 1, which brings back ellipse mode and the outer side together.
  ASSERT_TRUE(cmds->Execute(ID_EDIT_UNDO));
  EXPECT_EQ(doc->history.index, 1);
  EXPECT_EQ(doc->history.current->newFrameKind, Ellipse);
  // The marks show the state; the view keeps the user's last choice.
  EXPECT_TRUE(Marked(ID_MODE_ELLIPSE));
  EXPECT_TRUE(Marked(ID_BLUR_OUTSIDE));
  // From here the view's own fields differ from the document's state; marks are taken from the
  // state, so the two must not be mixed up.
  EXPECT_EQ(view->newFrameKind, Rectangle);
  EXPECT_EQ(view->blurInside, 1);
}

TEST_F(ViewCommands, ChoosingTheSideAlwaysRecords) {
  Start();
  ASSERT_EQ(doc->history.current->blurInside, 1);
  // Choosing the side already in force goes from 1 to 2 entries and marks the document modified,
  // just like a real change.
  ASSERT_TRUE(cmds->Execute(ID_BLUR_INSIDE));  // already inside
  EXPECT_EQ(Entries(), 2);
  EXPECT_EQ(doc->history.entries.back()->changeKind, kChangeEdit);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(TitleMarked());

  ASSERT_TRUE(cmds->Execute(ID_BLUR_OUTSIDE));
  EXPECT_EQ(Entries(), 3);
  EXPECT_EQ(doc->history.current->blurInside, 0);
  EXPECT_EQ(view->blurInside, 0);
  EXPECT_TRUE(Marked(ID_BLUR_OUTSIDE));
  EXPECT_FALSE(Marked(ID_BLUR_INSIDE));
}

TEST_F(ViewCommands, EachStyleAndColourIsAnEntryThatUndoBringsBackWithZoomAndScroll) {
  Start();
  SetFrames({kBox, kOval});
  EXPECT_TRUE(Marked(ID_HIDE_BLUR));
  EXPECT_TRUE(Enabled(ID_FILL_COLOR));
  struct Step {
    int id;
    int style;
    float zoom;
  };
  // Blur is the style a picture starts with, so it comes last, where choosing it is a change
  // again. The zooms all differ, so an undo that restored the wrong entry's zoom would show.
  const Step steps[] = {{ID_HIDE_MOSAIC, kHideMosaic, 150.0f},
                        {ID_HIDE_FILL, kHideFill, 200.0f},
                        {ID_HIDE_SURROUNDINGS, kHideSurroundings, 75.0f},
                        {ID_HIDE_BLUR, kHideBlur, 300.0f}};
  std::vector<QPoint> scrolls;
  for (const Step& step : steps) {
    view->SetZoom(step.zoom, -1, -1, true);
    view->horizontalScrollBar()->setValue(view->maxScrollX / 3);
    view->verticalScrollBar()->setValue(view->maxScrollY / 2);
    // Read back from the view rather than taken from the values asked for, so the later comparison
    // uses the position really reached.
    scrolls.push_back(QPoint(view->scrollX, view->scrollY));
    const int before = Entries();
    ASSERT_TRUE(cmds->Execute(step.id));
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_EQ(doc->history.current->hideStyle, step.style);
    EXPECT_EQ(view->hideStyle, step.style);
    // Exactly one of the four style marks may be on.
    for (const Step& other : steps) EXPECT_EQ(Marked(other.id), other.id == step.id) << other.id;
    EXPECT_TRUE(TitleMarked());
  }

  // The colour from Qt's colour dialog, as the user picks it there.
  view->SetZoom(100.0f, -1, -1, true);
  // Queued before the command runs, because the colour dialog holds Execute until it closes; the
  // timer fires inside the dialog's own event loop.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("塗りつぶしの色"));
    EXPECT_EQ(dialog->currentColor(), QColor(Qt::black));
    dialog->setCurrentColor(QColor(0x12, 0x80, 0xEE));
    dialog->accept();
  });
  ASSERT_TRUE(cmds->Execute(ID_FILL_COLOR));
  // The colour is stored as alpha, red, green, blue with full alpha, so 12, 80, EE becomes
  // FF1280EE.
  EXPECT_EQ(doc->history.current->fillColor, 0xFF1280EEu);
  // One entry for the opened picture, four for the styles and one for the colour.
  EXPECT_EQ(Entries(), 6);
  // Cancelled, nothing changes.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  // Execute still reports true, since the command did run; the unchanged entry count shows the
  // cancellation.
  ASSERT_TRUE(cmds->Execute(ID_FILL_COLOR));
  EXPECT_EQ(Entries(), 6);

  // Undo walks back through the colour and each style, each with the zoom
  // and scroll it was chosen at.
  doc->Undo();
  EXPECT_EQ(doc->history.current->fillColor, 0xFF000000u);
  for (int k = 4; k >= 1; --k) {
    // The undo before the loop took back the colour and already stands on entry 4, so the first
    // round must not undo again. Entry 0 is the opened picture, hence steps[k - 1] for entry k.
    if (k < 4) doc->Undo();
    EXPECT_EQ(doc->history.current->hideStyle, steps[k - 1].style) << k;
    EXPECT_EQ(view->zoom, steps[k - 1].zoom);
    EXPECT_EQ(QPoint(view->scrollX, view->scrollY), scrolls[size_t(k - 1)]);
    EXPECT_TRUE(Marked(steps[k - 1].id));
  }
  // The loop ended on entry 1, mosaic, so one redo leads to entry 2, fill at 200.
  doc->Redo();
  EXPECT_EQ(doc->history.current->hideStyle, kHideFill);
  EXPECT_EQ(view->zoom, 200.0f);
}

TEST_F(ViewCommands, DeleteAllIsOfferedOnlyWithFramesAndShrinksTheCanvasBack) {
  Start();
  const ImageRect picture{-150, -100, 300, 200};
  const int canvasBefore = view->canvasWidth;
  EXPECT_FALSE(Enabled(ID_DELETE_ALL_FRAMES));
  // Calls the handler past the disabled action: the handler itself must refuse when there are no
  // frames, or an empty entry would be recorded.
  view->OnDeleteAllFrames();  // invoked anyway
  EXPECT_EQ(Entries(), 1);

  // A frame far to the right has grown the extent and the canvas.
  SetFrames({kBox, BlurFrame{Rectangle, 900, 0, 50, 40}});
  // The frame's right edge is 900 + 50 = 950 and the picture's left edge is -150, so the extent is
  // 1100 wide.
  ASSERT_EQ(doc->history.current->extent.width, 950 + 150);
  ASSERT_GT(view->canvasWidth, canvasBefore);
  EXPECT_TRUE(Enabled(ID_DELETE_ALL_FRAMES));
  ASSERT_TRUE(cmds->Execute(ID_DELETE_ALL_FRAMES));
  EXPECT_TRUE(Frames().empty());
  // Deleting the frames must also take the extent back to the bare picture, and the canvas with
  // it.
  EXPECT_EQ(doc->history.current->extent, picture);
  EXPECT_EQ(view->canvasWidth, canvasBefore);
  EXPECT_EQ(Entries(), 2);
  EXPECT_TRUE(doc->history.entries.back()->frames.empty());
  EXPECT_TRUE(TitleMarked());
  EXPECT_FALSE(Enabled(ID_DELETE_ALL_FRAMES));
}

TEST_F(ViewCommands, UndoAndRedoFollowTheHistoryAndTheTitle) {
  Start();
  ASSERT_TRUE(cmds->Execute(ID_BLUR_OUTSIDE));
  EXPECT_TRUE(Enabled(ID_EDIT_UNDO));
  EXPECT_FALSE(Enabled(ID_EDIT_REDO));
  EXPECT_TRUE(TitleMarked());

  // Through the key, as the user does it.
  app->MainFrame()->activateWindow();
  // The shortcut reaches its action only in an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(app->MainFrame()));
  QTest::keyClick(app->MainFrame(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(doc->history.index, 0);
  EXPECT_EQ(doc->history.current->blurInside, 1);
  EXPECT_FALSE(TitleMarked());  // back at the picture as opened
  EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
  EXPECT_TRUE(Enabled(ID_EDIT_REDO));

  ASSERT_TRUE(cmds->Execute(ID_EDIT_REDO));
  EXPECT_EQ(doc->history.index, 1);
  EXPECT_EQ(doc->history.current->blurInside, 0);
  EXPECT_TRUE(TitleMarked());
  EXPECT_FALSE(Enabled(ID_EDIT_REDO));
}

TEST_F(ViewCommands, SaveAsWritesThePictureAndClearsTheMark) {
  Start();
  ASSERT_TRUE(cmds->Execute(ID_BLUR_OUTSIDE));
  // Into an empty folder, under whatever name the dialog proposes there.
  const QString folder = dir.file("saved");
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto log = testing_support::RunWithDialogs(
      [&] { EXPECT_TRUE(cmds->Execute(ID_FILE_SAVE_AS)); }, {}, [&](QFileDialog* dlg) {
        dlg->setDirectory(folder);
        // The call is virtual, so going through the base class still runs the file dialog's own
        // accept.
        static_cast<QDialog*>(dlg)->accept();  // public there
      });
  EXPECT_EQ(log.fileDialogs, 1);
  EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(" / ").toStdString();
  EXPECT_EQ(QFileInfo(doc->GetPathName()).absolutePath(), QFileInfo(folder).absoluteFilePath());
  // Loaded again from disk, which proves that a readable picture of the full size was written.
  EXPECT_EQ(QImage(doc->GetPathName()).size(), QSize(300, 200));
  EXPECT_FALSE(TitleMarked());
}

// ------------------------------------------------------------ context menu

// What a right click showed: whether a menu opened, which of its items were
// enabled, and whether the view kept its outlines up meanwhile.
struct MenuVisit {
  // Stays false when no menu came up, so tests check it before trusting the other fields.
  bool opened = false;
  // The view's flag as read while the menu was on screen.
  int menuOpen = 0;
  // Keyed by the command id each item carries as its data; separators are left out.
  std::map<int, bool> enabled;
};

// Right-clicks the viewport at `p` and answers the menu that opens by
// choosing `choice` with the keyboard, or with Escape for 0.
MenuVisit RightClick(CKelvoView* view, QPoint p, int choice) {
  MenuVisit visit;
  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  // The open menu runs its own event loop inside the mouse calls below, so it has to be answered
  // from a timer already running. The lambda refers to locals, which is sound because the timer
  // ends with this function.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ++ticks;
    // An item that does not close the menu, such as a grayed one, would block the test; 200 ticks
    // of 5 ms give it about a second.
    if (menu && visit.opened && ticks > 200) menu->close();  // never hang on a bad answer
    if (!menu || visit.opened) return;
    visit.opened = true;
    ticks = 0;
    visit.menuOpen = view->menuOpen;
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      visit.enabled[action->data().toInt()] = action->isEnabled();
      if (action->data().toInt() == choice) target = action;
    }
    if (target) {
      menu->setActiveAction(target);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      QTest::keyClick(menu, Qt::Key_Escape);
    }
  });
  timer.start();
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, p);
  QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, p);
  return visit;
}

TEST_F(ViewCommands, ContextMenuOffersWhatThePointIsOn) {
  Start();
  const BlurFrame far{Rectangle, -140, -90, 20, 20};
  // The points are worked out once, before any SetFrames. They stay right because every frame used
  // here lies inside the picture, so the canvas has no cause to grow.
  struct Case {
    const char* name;
    std::vector<BlurFrame> frames;
    QPoint point;
    // A kind is offered only for a frame of the other kind, and delete all depends on there being
    // frames, not on the point. For the last case, (36, 15) is 29 and 20 from the oval's centre
    // (65, 35) with radii 35 and 25: 0.69 + 0.64 is above 1, so it lies outside.
    bool toRectangle, toEllipse, deleteThis, deleteAll;
  } const cases[] = {
      {"a rectangle's edge", {kOval, kBox}, OnLeftEdge(kBox), false, true, true, true},
      {"an ellipse's edge, under a rectangle", {kOval, kBox}, OnLeftEdge(kOval), true, false, true, true},
      {"empty space", {far}, view->ImageToClientRect(0, 0, 0, 0).topLeft(), false, false, false, true},
      {"no frames at all", {}, view->ImageToClientRect(0, 0, 0, 0).topLeft(), false, false, false, false},
      // Inside a frame, off every edge band: the topmost frame there.
      {"inside a rectangle", {kOval, kBox}, view->ImageToClientRect(-20, -10, 0, 0).topLeft(), false, true, true,
       true},
      {"inside an ellipse lying over a rectangle", {kBox, BlurFrame{Ellipse, -80, -60, 120, 100}},
       view->ImageToClientRect(-20, -10, 0, 0).topLeft(), true, false, true, true},
      {"in an ellipse's box, outside the ellipse", {kOval}, view->ImageToClientRect(36, 15, 0, 0).topLeft(), false,
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFrames(c.frames);
    const MenuVisit visit = RightClick(view, c.point, 0);
    ASSERT_TRUE(visit.opened);
    EXPECT_EQ(visit.menuOpen, 1);
    EXPECT_EQ(view->menuOpen, 0);
    // Comparing whole maps also catches an item too many or one missing.
    const std::map<int, bool> expected{{ID_FRAME_TO_RECTANGLE, c.toRectangle},
                                       {ID_FRAME_TO_ELLIPSE, c.toEllipse},
                                       {ID_FRAME_DELETE, c.deleteThis},
                                       {ID_DELETE_ALL_FRAMES, c.deleteAll},
                                       {ID_CONTEXT_CANCEL, true}};
    EXPECT_EQ(visit.enabled, expected);
  }
  EXPECT_EQ(Entries(), 1);  // looking is not an edit
}

TEST_F(ViewCommands, DeleteThisFrameRemovesExactlyTheFrameUnderThePointer) {
  Start();
  const BlurFrame third{Rectangle, -120, 20, 40, 40};
  SetFrames({kOval, kBox, third});
  // The oval is first in the list, thus lowest, so removing simply the last frame would fail here.
  // The other two keep their order.
  const MenuVisit visit = RightClick(view, OnLeftEdge(kOval), ID_FRAME_DELETE);
  ASSERT_TRUE(visit.opened);
  EXPECT_EQ(Frames(), (std::vector<BlurFrame>{kBox, third}));
  EXPECT_EQ(Entries(), 2);
  EXPECT_EQ(doc->history.entries.back()->changeKind, kChangeEdit);
  EXPECT_TRUE(TitleMarked());
}

TEST_F(ViewCommands, DeleteThisFrameInsideFramesRemovesTheTopmostThere) {
  Start();
  // The last frame in the list is the topmost. Both of these contain the centre, so the order
  // decides and not the size: narrow goes in the first case, wide in the second. The third frame
  // is last in both lists but away from the point, and must stay.
  const BlurFrame wide{Rectangle, -100, -80, 150, 120}, narrow{Rectangle, -60, -40, 80, 60};
  const BlurFrame far{Rectangle, 80, 40, 30, 30};
  struct Case {
    std::vector<BlurFrame> frames, left;
  } const cases[] = {
      {{wide, narrow, far}, {wide, far}},
      {{narrow, wide, far}, {narrow, far}},
  };
  for (const Case& c : cases) {
    SetFrames(c.frames);
    const int entries = Entries();
    // The picture's centre lies inside both of the overlapping frames.
    ASSERT_TRUE(RightClick(view, view->ImageToClientRect(0, 0, 0, 0).topLeft(), ID_FRAME_DELETE).opened);
    EXPECT_EQ(Frames(), c.left);
    EXPECT_EQ(Entries(), entries + 1);
  }
}

TEST_F(ViewCommands, ContextMenuChangesTheKindOrDeletesAll) {
  Start();
  SetFrames({kBox, kOval});
  ASSERT_TRUE(RightClick(view, OnLeftEdge(kBox), ID_FRAME_TO_ELLIPSE).opened);
  // The clicked box was first and is now last: a right click brings the frame it hits to the top,
  // where the menu's choice then finds it.
  EXPECT_EQ(Frames(), (std::vector<BlurFrame>{kOval, BlurFrame{Ellipse, -60, -40, 80, 60}}));
  ASSERT_TRUE(RightClick(view, OnLeftEdge(kOval), ID_FRAME_TO_RECTANGLE).opened);
  EXPECT_EQ(Frames().back(), (BlurFrame{Rectangle, 30, 10, 70, 50}));
  EXPECT_EQ(Entries(), 3);
  ASSERT_TRUE(RightClick(view, view->ImageToClientRect(0, 0, 0, 0).topLeft(), ID_DELETE_ALL_FRAMES).opened);
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(Entries(), 4);
}

TEST_F(ViewCommands, CancelAndDismissalChangeNothing) {
  Start();
  SetFrames({kBox, kOval});
  // The menu's own cancel item, then Escape.
  for (int choice : {ID_CONTEXT_CANCEL, 0}) {
    SCOPED_TRACE(choice);
    // The oval is already last, so being hit does not change the order compared below.
    ASSERT_TRUE(RightClick(view, OnLeftEdge(kOval) + QPoint(1, 0), choice).opened);
    EXPECT_EQ(Frames(), (std::vector<BlurFrame>{kBox, kOval}));
    EXPECT_EQ(Entries(), 1);
    EXPECT_FALSE(TitleMarked());
  }
}

// The choices carried out directly, including those the menu grays out.
TEST_F(ViewCommands, ContextChoicesActOnTheLastFrameOnlyWhenItWasHit) {
  Start();
  const BlurFrame oval = kOval;
  // The zone says what the click hit, with None for nothing; the frame acted on is the last one,
  // here the oval. Choices that change nothing, such as deleting off every frame, still record an
  // entry; only cancel and dismissal do not.
  struct Case {
    const char* name;
    int id;
    HitZone zone;
    std::vector<BlurFrame> after;
    bool records;
  } const cases[] = {
      {"delete this, on a frame", ID_FRAME_DELETE, Left, {kBox}, true},
      {"delete this, off every frame", ID_FRAME_DELETE, None, {kBox, oval}, true},
      {"to rectangle, on an ellipse", ID_FRAME_TO_RECTANGLE, Top, {kBox, BlurFrame{Rectangle, 30, 10, 70, 50}}, true},
      {"to ellipse, already one", ID_FRAME_TO_ELLIPSE, Top, {kBox, oval}, true},
      {"to rectangle, off every frame", ID_FRAME_TO_RECTANGLE, None, {kBox, oval}, true},
      {"cancel", ID_CONTEXT_CANCEL, Left, {kBox, oval}, false},
      {"dismissed", 0, Left, {kBox, oval}, false},
      {"delete all", ID_DELETE_ALL_FRAMES, None, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFrames({kBox, oval});
    // Entries add up over the cases, so the difference is compared and not the total.
    const int before = Entries();
    view->ActOnContextChoice(c.id, c.zone);
    EXPECT_EQ(Frames(), c.after);
    EXPECT_EQ(Entries() - before, c.records ? 1 : 0);
  }
}

}  // namespace
