// Frame editing with the mouse: the hit test, creating and resizing frames,
// hover tracking and what a finished drag records. The real view on the
// offscreen platform, driven with Qt Test mouse events on its viewport.
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "test_support.h"
#include "view/KelvoView.h"

using testing_support::PatternImage;
using testing_support::TempDir;

namespace {

// A 300 x 200 picture opened in the real program; image coordinates run
// from (-150, -100) to (150, 100), so it stays on screen at zoom 50 to 200.
class FrameEditBase {
 protected:
  void Open() {
    const QString path = dir.file("pic.png");
    ASSERT_TRUE(PatternImage(300, 200).save(path));
    app = std::make_unique<CKelvoApp>(QStringList{"velmora", path});
    ASSERT_TRUE(app->InitInstance());
    view = app->View();
    doc = app->Document();
    ASSERT_TRUE(view && doc && doc->history.current);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->MainFrame()));
    // Start with the pointer away from the window, as a user would.
    QCursor::setPos(app->MainFrame()->mapToGlobal(QPoint(-300, -300)));
    QCoreApplication::processEvents();
  }
  void Close() {
    if (app) app->ExitInstance();
  }

  CUndoItem& State() { return *doc->history.current; }
  std::vector<BlurFrame>& Frames() { return State().frames; }
  int Entries() const { return int(doc->history.entries.size()); }
  bool TitleMarked() const { return app->MainFrame()->windowTitle().contains(QStringLiteral(" *")); }

  // Puts frames straight into the current state (bottom first).
  void SetFrames(std::vector<BlurFrame> frames) {
    Frames() = std::move(frames);
    view->GrowCanvasExtent();
    view->RecalcCanvas(true);
  }
  // The client point of an image point (the test runs at device pixel ratio 1).
  QPoint At(int x, int y) const { return view->ImageToClientRect(x, y, 0, 0).topLeft(); }
  QPoint Image(QPoint client) const { return view->ClientToImage(client.x(), client.y()); }
  QRect Outline(const BlurFrame& f) const { return view->ImageToClientRect(f.x, f.y, f.width, f.height); }

  void Press(QPoint p) { QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p); }
  void MoveWithButton(QPoint p) { QTest::mouseMove(view->viewport(), p); }
  void Release(QPoint p) { QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p); }
  void Drag(QPoint from, QPoint to) {
    Press(from);
    MoveWithButton((from + to) / 2);
    MoveWithButton(to);
    Release(to);
  }
  // A move with no button goes through the window system, with its enter and leave.
  void Hover(QPoint p) { QTest::mouseMove(view->viewport(), p); }

  TempDir dir;
  std::unique_ptr<CKelvoApp> app;
  CKelvoView* view = nullptr;
  CKelvoDoc* doc = nullptr;
};

class FrameEdit : public FrameEditBase, public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { Close(); }
};

// The mouse-driven cases hold at every zoom.
class FrameEditAtZoom : public FrameEditBase, public ::testing::TestWithParam<float> {
 protected:
  void SetUp() override {
    Open();
    view->SetZoom(GetParam(), -1, -1, false);
    ASSERT_FLOAT_EQ(view->zoom, GetParam());
  }
  void TearDown() override { Close(); }
};

const BlurFrame kBox{Rectangle, -60, -40, 80, 60};

// ---------------------------------------------------------------- hit test

enum Anchor { Low, Mid, High };  // left/top edge, middle, right/bottom edge
struct ZoneCase {
  const char* name;
  int outlineHeight;  // client pixels; 0 for the 80 x 60 box
  int outlineWidth;   // client pixels; 0 for the 80 x 60 box
  Anchor ax;
  int dx;
  Anchor ay;
  int dy;
  HitZone expected;
};

const ZoneCase kZoneCases[] = {
    {"corner top-left", 0, 0, Low, 0, Low, 0, TopLeft},
    {"corner top-left, band's outer limit", 0, 0, Low, -3, Low, -3, TopLeft},
    {"corner top-right", 0, 0, High, 2, Low, -1, TopRight},
    {"corner bottom-right", 0, 0, High, -3, High, 3, BottomRight},
    {"corner bottom-left", 0, 0, Low, 1, High, 0, BottomLeft},
    {"top edge, band's inner limit", 0, 0, Mid, 0, Low, 3, Top},
    {"top edge, one past the band", 0, 0, Mid, 0, Low, 4, None},
    {"bottom edge, outside", 0, 0, Mid, 0, High, 3, Bottom},
    {"right edge", 0, 0, High, 3, Mid, 0, Right},
    {"left edge", 0, 0, Low, 3, Mid, 0, Left},
    {"left edge, one past the band", 0, 0, Low, -4, Mid, 0, None},
    {"well inside", 0, 0, Mid, 0, Mid, 0, None},
    {"top line extended beyond the right", 0, 0, High, 5, Low, 0, None},
    {"left line extended above the top", 0, 0, Low, 0, Low, -5, None},
    // An outline 4 pixels high: the farther of top and bottom, bottom on a tie.
    {"low outline, nearer the top", 4, 0, Mid, 0, Low, 1, Bottom},
    {"low outline, nearer the bottom", 4, 0, Mid, 0, Low, 3, Top},
    {"low outline, halfway", 4, 0, Mid, 0, Low, 2, Bottom},
    {"low outline, left end", 4, 0, Low, 0, Low, 1, BottomLeft},
    // An outline 6 pixels wide: left always wins over right.
    {"narrow outline, halfway", 0, 6, Low, 3, Mid, 0, Left},
    {"narrow outline, nearer the right", 0, 6, Low, 2, Mid, 0, Left},
    {"narrow outline, beyond the left band", 0, 6, High, 0, Mid, 0, Right},
};

TEST_P(FrameEditAtZoom, HitZonesUseAThreePixelBandInClientPixels) {
  const float s = GetParam() / 100.0f;
  for (const ZoneCase& c : kZoneCases) {
    SCOPED_TRACE(c.name);
    BlurFrame f = kBox;
    if (c.outlineHeight) f.height = int(c.outlineHeight / s);
    if (c.outlineWidth) f.width = int(c.outlineWidth / s);
    SetFrames({f});
    const QRect r = Outline(f);
    if (c.outlineHeight) {
      ASSERT_EQ(r.height(), c.outlineHeight);
    }
    if (c.outlineWidth) {
      ASSERT_EQ(r.width(), c.outlineWidth);
    }
    const int xs[] = {r.left(), r.left() + r.width() / 2, r.left() + r.width()};
    const int ys[] = {r.top(), r.top() + r.height() / 2, r.top() + r.height()};
    const QPoint p(xs[c.ax] + c.dx, ys[c.ay] + c.dy);
    bool reordered = true;
    EXPECT_EQ(view->HitTestFrames(p, &reordered), c.expected);
    EXPECT_FALSE(reordered);
    EXPECT_EQ(Frames().size(), 1u);
    EXPECT_EQ(Frames()[0], f);  // the hit test never changes a frame
  }
}

TEST_F(FrameEdit, OverlappingFramesResolveByNearestEdgeThenTopmost) {
  // Three boxes whose left edges are 2 to 4 pixels apart (zoom 100).
  const BlurFrame a{Rectangle, -64, -40, 80, 60};  // bottom
  const BlurFrame b{Ellipse, -60, -30, 80, 60};
  const BlurFrame c{Rectangle, -62, -35, 80, 60};  // top
  struct Case {
    const char* name;
    int x;  // image x of the pointer, at y = 0
    HitZone zone;
    std::vector<BlurFrame> after;
  } const cases[] = {
      {"the nearer edge beats a topmost farther one", -65, Left, {b, c, a}},
      {"on the bottom frame's edge", -64, Left, {b, c, a}},
      {"the middle frame's edge", -60, Left, {a, c, b}},
      {"equally near, the two upper: the top one", -61, Left, {a, b, c}},
      {"equally near, bottom and top: the top one", -63, Left, {a, b, c}},
      {"no edge within reach", -69, None, {a, b, c}},
  };
  ASSERT_FLOAT_EQ(view->zoom, 100.0f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetFrames({a, b, c});
    bool reordered = false;
    EXPECT_EQ(view->HitTestFrames(At(k.x, 0), &reordered), k.zone);
    EXPECT_EQ(Frames(), k.after);
    EXPECT_EQ(reordered, !(k.after.back() == c));
  }
}

// ------------------------------------------------------- creating frames

TEST_P(FrameEditAtZoom, ClickWithoutMovingAddsAndRecordsNothing) {
  const QPoint p = At(10, 10);
  Press(p);
  EXPECT_EQ(Frames().size(), 1u);  // the new frame exists during the drag
  EXPECT_TRUE(view->dragging);
  Release(p);
  EXPECT_FALSE(view->dragging);
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(Entries(), 1);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_FALSE(TitleMarked());
}

TEST_P(FrameEditAtZoom, StraightDragsAreDroppedUnrecorded) {
  Drag(At(-50, 0), At(50, 0));  // no height
  EXPECT_TRUE(Frames().empty());
  Drag(At(0, -50), At(0, 50));  // no width
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(Entries(), 1);
  EXPECT_FALSE(TitleMarked());
}

TEST_P(FrameEditAtZoom, DragCreatesAFrameOfTheStateModeAndRecordsIt) {
  State().newFrameKind = Ellipse;
  // Up and to the left of the anchor: the frame still has a positive size.
  const QPoint from = At(40, 30), to = At(-20, -10) + QPoint(1, 1);
  Drag(from, to);
  const QPoint a = Image(from), d = Image(to);
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_EQ(Frames()[0], (BlurFrame{Ellipse, d.x(), d.y(), a.x() - d.x(), a.y() - d.y()}));
  EXPECT_EQ(Entries(), 2);
  EXPECT_EQ(doc->history.index, 1);
  EXPECT_EQ(doc->history.entries.back()->changeKind, kChangeEdit);
  EXPECT_EQ(doc->history.entries.back()->frames, Frames());
  EXPECT_TRUE(TitleMarked());
}

// -------------------------------------------------------- resizing frames

TEST_P(FrameEditAtZoom, ClickOnAGrabBandSnapsTheEdgeAndRecords) {
  SetFrames({kBox});
  const QRect r = Outline(kBox);
  const QPoint p(r.left() + 2, r.center().y());  // 2 client pixels inside the left edge
  Press(p);
  EXPECT_EQ(view->dragZone, Left);
  EXPECT_EQ(Frames()[0], kBox);  // unchanged until the pointer moves or lets go
  Release(p);
  const int snapped = Image(p).x();
  ASSERT_NE(snapped, kBox.x);
  EXPECT_EQ(Frames()[0], (BlurFrame{Rectangle, snapped, kBox.y, kBox.x + kBox.width - snapped, kBox.height}));
  EXPECT_EQ(Entries(), 2);
  EXPECT_EQ(doc->history.entries.back()->changeKind, kChangeEdit);
  EXPECT_TRUE(TitleMarked());
}

TEST_P(FrameEditAtZoom, AnEdgeDraggedAcrossTheOppositeStopsTwoPixelsShort) {
  const int right = kBox.x + kBox.width, bottom = kBox.y + kBox.height;
  struct Case {
    const char* name;
    QPoint grab;  // image point on the outline
    BlurFrame after;
  } const cases[] = {
      {"left edge", {kBox.x, 0}, {Rectangle, right - 2, kBox.y, 2, kBox.height}},
      {"top-left corner", {kBox.x, kBox.y}, {Rectangle, right - 2, bottom - 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFrames({kBox});
    Drag(At(c.grab.x(), c.grab.y()), At(right + 40, bottom + 30));
    EXPECT_EQ(Frames().back(), c.after);
  }
  // Resizes are recorded even when the frame ends up as small as allowed.
  EXPECT_EQ(Entries(), 3);
}

TEST_P(FrameEditAtZoom, AFrameDrawnBeyondThePictureGrowsTheCanvasInPlace) {
  const QRect pictureBefore = view->ImageToClientRect(-150, -100, 300, 200);
  const int canvasBefore = view->canvasWidth;
  // From the picture to past the viewport's right side: the release comes
  // outside the view, where the implicit grab still delivers it.
  const QPoint from = At(100, 0);
  const QPoint to(view->clientWidth + 40, from.y() + 30);
  const int right = Image(to).x();
  Drag(from, to);
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_EQ(Frames()[0].x + Frames()[0].width, right);
  EXPECT_GT(view->canvasWidth, canvasBefore);
  EXPECT_EQ(State().extent.x + State().extent.width, Frames()[0].x + Frames()[0].width);
  EXPECT_EQ(view->ImageToClientRect(-150, -100, 300, 200), pictureBefore);
  EXPECT_EQ(view->horizontalScrollBar()->value(), view->scrollX);
  EXPECT_EQ(Entries(), 2);
}

INSTANTIATE_TEST_SUITE_P(Zooms, FrameEditAtZoom, ::testing::Values(100.0f, 200.0f, 50.0f),
                         [](const auto& info) { return "Zoom" + std::to_string(int(info.param)); });

TEST_F(FrameEdit, AReleaseOutsideTheViewAppliesTheLastStepAndEndsTheDrag) {
  SetFrames({kBox});
  Press(At(kBox.x, 0));
  MoveWithButton(At(kBox.x - 20, 0));
  const QPoint outside(-25, -40);  // left of and above the viewport
  Release(outside);
  EXPECT_FALSE(view->dragging);
  EXPECT_EQ(Frames()[0].x, Image(outside).x());
  EXPECT_EQ(Frames()[0].x + Frames()[0].width, kBox.x + kBox.width);
  EXPECT_EQ(Frames()[0].y, kBox.y);  // a left-edge grab never moves the top
  EXPECT_EQ(Entries(), 2);
  // The next move is a hover again, not a drag step.
  Hover(At(0, 0));
  EXPECT_EQ(Frames()[0].x, Image(outside).x());
}

// A zoom typed as 0.0000001 makes one client pixel billions of image pixels.
// A drag there gives a frame between the two points, held within bounds that
// no later sum overflows, and ordinary zooms still apply afterwards.
TEST_F(FrameEdit, ADragAtAnAbsurdTypedZoomNeverOverflows) {
  QComboBox* box = app->MainFrame()->findChild<QComboBox*>();
  ASSERT_TRUE(box && box->lineEdit());
  box->setFocus(Qt::MouseFocusReason);
  box->lineEdit()->selectAll();
  QTest::keyClicks(box, QStringLiteral("0.0000001"));
  ASSERT_FLOAT_EQ(view->zoom, 0.0000001f);

  const QPoint from(view->clientWidth / 4, view->clientHeight / 4);
  const QPoint to(view->clientWidth * 3 / 4, view->clientHeight * 3 / 4);
  Drag(from, to);
  ASSERT_EQ(Frames().size(), 1u);
  const BlurFrame f = Frames()[0];
  const int64_t right = int64_t(f.x) + f.width, bottom = int64_t(f.y) + f.height;
  // The points lie on either side of the centre, far out: the frame spans them.
  EXPECT_LT(f.x, -1000000);
  EXPECT_LT(f.y, -1000000);
  EXPECT_GT(right, 1000000);
  EXPECT_GT(bottom, 1000000);
  EXPECT_EQ(-int64_t(f.x), right);  // symmetric drag, symmetric bounds
  EXPECT_EQ(Entries(), 2);
  EXPECT_GE(int64_t(State().extent.x) + State().extent.width, right);

  // Resizing it the same way stays within the same bounds.
  Drag(Outline(f).bottomRight(), QPoint(view->clientWidth - 1, view->clientHeight - 1));
  EXPECT_GT(Frames()[0].width, 0);
  EXPECT_GT(Frames()[0].height, 0);

  for (const float zoom : {100.0f, 1000.0f}) {
    view->SetZoom(zoom, -1, -1, true);
    EXPECT_FLOAT_EQ(view->zoom, zoom) << "an ordinary zoom is refused after the drag";
  }
  doc->Undo();
  doc->Undo();
  EXPECT_TRUE(Frames().empty());
}

// ---------------------------------------------------------------- hovering

TEST_F(FrameEdit, HoveringALowerFrameEdgeBringsItToTheTopUnrecorded) {
  const BlurFrame lower{Ellipse, -100, -80, 60, 50};
  const BlurFrame upper{Rectangle, 20, 10, 60, 50};
  SetFrames({lower, upper});
  Hover(At(-100, -60));  // on the lower frame's left edge
  EXPECT_TRUE(view->hovering);
  EXPECT_EQ(Frames(), (std::vector<BlurFrame>{upper, lower}));
  EXPECT_EQ(Entries(), 1);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_FALSE(TitleMarked());
  // Leaving the window hides the outlines again; the order stays.
  QCursor::setPos(app->MainFrame()->mapToGlobal(QPoint(-300, -300)));
  QCoreApplication::processEvents();
  EXPECT_FALSE(view->hovering);
  EXPECT_EQ(Frames().back(), lower);
}

TEST_F(FrameEdit, TheCursorShowsWhatAPressWouldGrab) {
  SetFrames({kBox});
  const QRect r = Outline(kBox);
  struct Case {
    const char* name;
    QPoint point;
    Qt::CursorShape shape;
  } const cases[] = {
      {"top", {r.center().x(), r.top()}, Qt::SizeVerCursor},
      {"bottom", {r.center().x(), r.bottom() + 1}, Qt::SizeVerCursor},
      {"left", {r.left(), r.center().y()}, Qt::SizeHorCursor},
      {"right", {r.right() + 2, r.center().y()}, Qt::SizeHorCursor},
      {"top-left", r.topLeft(), Qt::SizeFDiagCursor},
      {"bottom-right", {r.right() + 1, r.bottom() + 1}, Qt::SizeFDiagCursor},
      {"top-right", {r.right() + 1, r.top()}, Qt::SizeBDiagCursor},
      {"bottom-left", {r.left(), r.bottom() + 1}, Qt::SizeBDiagCursor},
      {"inside", r.center(), view->crossCursor.shape()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hover(c.point);
    EXPECT_EQ(view->viewport()->cursor().shape(), c.shape);
  }
  // During a resize the grabbed zone's cursor stays, wherever the pointer goes.
  Press(QPoint(r.left(), r.center().y()));
  MoveWithButton(r.center());
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::SizeHorCursor);
  Release(r.center());
}

TEST_F(FrameEdit, WithoutAPictureTheMouseOnlyTracksHovering) {
  app->ExitInstance();
  app.reset();
  app = std::make_unique<CKelvoApp>(QStringList{"velmora"});
  ASSERT_TRUE(app->InitInstance());
  view = app->View();
  doc = app->Document();
  ASSERT_FALSE(doc->history.current);
  const QPoint p(50, 50);
  Press(p);
  EXPECT_FALSE(view->dragging);
  Release(p + QPoint(30, 30));
  EXPECT_TRUE(view->hovering);  // the release ran the move step
  EXPECT_FALSE(view->dragging);
  EXPECT_FALSE(doc->history.current);
  EXPECT_EQ(view->TrackMouse(p).shape(), view->crossCursor.shape());
}

}  // namespace
