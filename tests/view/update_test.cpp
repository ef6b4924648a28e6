// The view's initial update and history hooks: fitting each new picture,
// bringing back an entry's zoom and scroll on undo, the tool settings that
// carry over from one picture to the next, and the canvas extent.
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <tuple>

#include "resources/ids.h"
#include "view_fixture.h"

using view_testing::Pattern;
using view_testing::Program;

namespace {

// Notes what every paint of the viewport would show.
class PaintLog : public QObject {
 public:
  // Equality compares the float zoom exactly. That works because the values compared are stored
  // ones brought back unchanged, not recomputed.
  struct Shown {
    float zoom;
    int scrollX, scrollY;
    bool operator==(const Shown& o) const {
      return zoom == o.zoom && scrollX == o.scrollX && scrollY == o.scrollY;
    }
  };
  // The log keeps a bare pointer and takes its filter off again on destruction, so the view must
  // outlive it. Declare it after the Program, as the undo test does.
  explicit PaintLog(CKelvoView* view) : m_view(view) { view->viewport()->installEventFilter(this); }
  ~PaintLog() override { m_view->viewport()->removeEventFilter(this); }
  std::vector<Shown> shown;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter runs before the viewport handles the event, so the fields read here are those the
    // paint is about to use. A paint that arrives while painting is suspended is left out.
    if (event->type() == QEvent::Paint && !m_view->paintSuspended) {
      shown.push_back({m_view->zoom, m_view->scrollX, m_view->scrollY});
    }
    // Returning false passes the event on, so the view still paints and its paintCount can grow
    // while the log watches.
    return false;
  }

 private:
  CKelvoView* m_view;
};

QLineEdit* BlurLevelBox(const Program& p) { return p.Control<QLineEdit>(ids::IDC_BLUR_LEVEL_EDIT); }

// Changes the current state directly and then records it. The new entry also keeps the zoom and
// scroll of that moment, so tests set the view position before calling this.
void RecordAnEdit(Program& p, int x) {
  p.State().frames.push_back(BlurFrame{Rectangle, x, 0, 20, 20});
  p.doc->history.RecordChange(kChangeEdit);
}

}  // namespace

TEST(ViewUpdate, APictureGivenOnTheCommandLineIsFittedToTheWindowAsShown) {
  testing_support::TempDir dir;
  const QString path = dir.file(QStringLiteral("start.png"));
  ASSERT_TRUE(Pattern(2400, 1800).save(path));
  CKelvoApp app({QStringLiteral("velmora"), path});
  ASSERT_TRUE(app.InitInstance());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame()));
  QCoreApplication::processEvents();
  CKelvoView* view = app.View();
  // The cached client size must match the real one first, since the centring checks below are
  // worked out from the cached values.
  EXPECT_EQ(view->ClientSize(), QSize(view->clientWidth, view->clientHeight));
  EXPECT_EQ(view->zoom, view->FitZoom());
  EXPECT_EQ(view->scrollX, (view->canvasWidth - view->clientWidth) / 2);
  EXPECT_EQ(view->scrollY, (view->canvasHeight - view->clientHeight) / 2);
  // This test builds the app itself, without Program, whose destructor would otherwise make this
  // call.
  app.ExitInstance();
}

TEST(ViewUpdate, EachOpenedPictureIsFittedCentredAndRecordedOnce) {
  Program p(Pattern(300, 200));
  ASSERT_TRUE(p.ok);
  // Leaves a zoom and a scroll that do not suit the next picture, so anything carried over from
  // the old one would show in the checks below.
  p.view->SetZoom(400.0f, 0, 0, true);
  p.view->horizontalScrollBar()->setValue(5);
  ASSERT_TRUE(p.OpenPicture(Pattern(2400, 1800), QStringLiteral("big.png")));
  CKelvoView* view = p.view;
  const float fit = view->FitZoom();
  // A 2400x1800 picture cannot fit an 800x600 client area at full size, so the fit has to shrink
  // it.
  EXPECT_LT(fit, 100.0f);
  EXPECT_EQ(view->zoom, fit);
  EXPECT_EQ(view->scrollX, (view->canvasWidth - view->clientWidth) / 2);
  EXPECT_EQ(view->scrollY, (view->canvasHeight - view->clientHeight) / 2);
  EXPECT_EQ(view->horizontalScrollBar()->value(), view->scrollX);
  EXPECT_EQ(view->verticalScrollBar()->value(), view->scrollY);
  ASSERT_EQ(p.doc->history.entries.size(), 1u);
  const CUndoItem& first = *p.doc->history.entries[0];
  EXPECT_EQ(first.changeKind, int(kChangeFirst));
  // The first entry must hold the fitted position, which means it is recorded after the fitting
  // and centring. Recorded earlier, it would make a later undo bring back a stale view.
  EXPECT_EQ(std::make_tuple(first.zoom, first.scrollX, first.scrollY),
            std::make_tuple(view->zoom, view->scrollX, view->scrollY));
  EXPECT_EQ(p.State().extent, (ImageRect{-1200, -900, 2400, 1800}));
}

// Undo brings back the entry's zoom and scroll together: no paint in
// between may show the restored zoom at some other position.
TEST(ViewUpdate, UndoRestoresZoomAndScrollWithoutAPaintInBetween) {
  Program p(Pattern(2400, 1800));
  ASSERT_TRUE(p.ok);
  CKelvoView* view = p.view;
  // The position held by the first entry, expected again after the second undo.
  const auto fitted = std::make_tuple(view->zoom, view->scrollX, view->scrollY);

  view->SetZoom(400.0f, -1, -1, true);
  view->horizontalScrollBar()->setValue(1000);
  view->verticalScrollBar()->setValue(700);
  RecordAnEdit(p, 10);
  // The second edit is recorded at another zoom, so the undo has to change zoom and scroll
  // together: from 50 back to 400 at 1000,700.
  view->SetZoom(50.0f, -1, -1, true);
  RecordAnEdit(p, 40);
  // Delivers the paints still pending from the setup, so that they do not end up in the log.
  QCoreApplication::processEvents();
  const PaintLog::Shown before{view->zoom, view->scrollX, view->scrollY};
  const PaintLog::Shown restored{400.0f, 1000, 700};

  PaintLog log(view);
  const int paints = view->paintCount;
  p.doc->Undo();
  // Checked before any events are processed: the undo restores the position, the scroll bars and
  // the zoom box before it returns.
  EXPECT_EQ(std::make_tuple(view->zoom, view->scrollX, view->scrollY), std::make_tuple(400.0f, 1000, 700));
  EXPECT_EQ(view->horizontalScrollBar()->value(), 1000);
  EXPECT_EQ(view->verticalScrollBar()->value(), 700);
  EXPECT_EQ(p.Control<QComboBox>(ids::IDC_ZOOM_COMBO)->currentText(),
            QStringLiteral("400.000000"));
  QCoreApplication::processEvents();
  EXPECT_GT(view->paintCount, paints);
  ASSERT_FALSE(log.shown.empty());
  // A paint may show the old position or the restored one, but no mixture, such as zoom 400 at the
  // scroll that belonged to 50.
  for (const PaintLog::Shown& s : log.shown) {
    EXPECT_TRUE(s == before || s == restored) << "painted zoom " << s.zoom << " at " << s.scrollX << ","
                                              << s.scrollY;
  }
  EXPECT_TRUE(log.shown.back() == restored);

  p.doc->Undo();
  EXPECT_EQ(std::make_tuple(view->zoom, view->scrollX, view->scrollY), fitted);
  p.doc->Redo();
  EXPECT_EQ(std::make_tuple(view->zoom, view->scrollX, view->scrollY), std::make_tuple(400.0f, 1000, 700));
}

TEST(ViewUpdate, UndoClampsTheRestoredScrollToTheClientAreaNow) {
  Program p(Pattern(2400, 1800));
  ASSERT_TRUE(p.ok);
  CKelvoView* view = p.view;
  view->SetZoom(100.0f, -1, -1, true);
  view->horizontalScrollBar()->setValue(view->maxScrollX);  // 2416 - 800
  view->verticalScrollBar()->setValue(view->maxScrollY);    // 1816 - 600
  RecordAnEdit(p, 10);
  view->SetZoom(60.0f, -1, -1, true);
  RecordAnEdit(p, 40);
  // The entry at zoom 100 holds the scroll 1616,1216, the furthest for an 800x600 client area. At
  // 1000x700 the furthest is 1416,1116, so the undo must clamp what it restores.
  ASSERT_TRUE(view_testing::SetClientSize(view, QSize(1000, 700)));
  p.doc->Undo();
  EXPECT_EQ(view->zoom, 100.0f);
  EXPECT_EQ(QPoint(view->scrollX, view->scrollY), QPoint(2416 - 1000, 1816 - 700));
}

TEST(ViewUpdate, ToolSettingsCarryOverToTheNextPictureAfterItsFirstEntry) {
  Program p(Pattern(300, 200));
  ASSERT_TRUE(p.ok);
  QLineEdit* level = BlurLevelBox(p);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->text(), QStringLiteral("20"));
  EXPECT_EQ(p.State().blurLevel, 20);

  // These are set on the view and not on the current state, so finding them in the next picture's
  // state shows that opening it copied them over.
  p.view->newFrameKind = Ellipse;  // as the mode and side commands leave them
  p.view->blurInside = 0;
  p.view->hideStyle = kHideSurroundings;  // as the style and colour commands leave them
  p.view->fillColor = 0xFF405060;
  level->setText(QStringLiteral("35"));  // as an accepted blur level dialog leaves it
  ASSERT_TRUE(p.OpenPicture(Pattern(200, 100), QStringLiteral("next.png")));
  EXPECT_EQ(p.State().newFrameKind, int(Ellipse));
  EXPECT_EQ(p.State().blurInside, 0);
  EXPECT_EQ(p.State().hideStyle, int(kHideSurroundings));
  EXPECT_EQ(p.State().fillColor, 0xFF405060u);
  EXPECT_EQ(p.State().blurLevel, 35);
  EXPECT_EQ(level->text(), QStringLiteral("35"));  // written once per run only

  // The first entry holds the settings the picture was shown with; undo
  // goes back to them, not to a blur of the inside at 20.
  RecordAnEdit(p, 0);
  p.doc->Undo();
  EXPECT_EQ(p.State().newFrameKind, int(Ellipse));
  EXPECT_EQ(p.State().blurInside, 0);
  EXPECT_EQ(p.State().hideStyle, int(kHideSurroundings));
  EXPECT_EQ(p.State().fillColor, 0xFF405060u);
  EXPECT_EQ(p.State().blurLevel, 35);

  // Text without a leading number gives level 0; neither the previous 35 nor the initial 20 is
  // kept.
  level->setText(QStringLiteral("ぼかし"));
  ASSERT_TRUE(p.OpenPicture(Pattern(200, 100), QStringLiteral("third.png")));
  EXPECT_EQ(p.State().blurLevel, 0);
}

TEST(ViewUpdate, TheBlurLevelTextIsReadAsALeadingInteger) {
  Program p(Pattern(100, 80));
  ASSERT_TRUE(p.ok);
  QLineEdit* level = BlurLevelBox(p);
  ASSERT_TRUE(level);
  // Leading blanks and one sign are accepted, and reading stops at the first character that is not
  // a digit: "0x1F" gives 0 and "\t 40 50" gives 40. A sign must touch its digits, so "- 4" gives
  // 0. Too large a number stops at INT32_MAX, while a negative one passes through unchanged.
  const std::pair<const char*, int> cases[] = {
      {"abc", 0},  {"12abc", 12},       {"  +8", 8},  {"-3", -3},       {"", 0},
      {"- 4", 0},  {"\t 40 50", 40},    {"0x1F", 0},  {"99999999999", INT32_MAX},
  };
  for (const auto& [text, expected] : cases) {
    level->setText(QString::fromLatin1(text));
    p.view->ApplyToolSettings();
    EXPECT_EQ(p.State().blurLevel, expected) << '"' << text << '"';
  }
}

TEST(ViewUpdate, StoreViewPosWritesOnlyWithAZeroWParam) {
  Program p(Pattern(100, 80));
  ASSERT_TRUE(p.ok);
  p.view->SetZoom(250.0f, -1, -1, true);
  CUndoItem item;
  // A marker that differs from the view's 250, so a write would be noticed. The message carries
  // the item's address in its last argument.
  item.zoom = 7.0f;
  p.view->SendMessage(ids::WM_STORE_VIEW_POS, 1, reinterpret_cast<intptr_t>(&item));
  EXPECT_EQ(item.zoom, 7.0f);
  p.view->SendMessage(ids::WM_STORE_VIEW_POS, 0, reinterpret_cast<intptr_t>(&item));
  EXPECT_EQ(std::make_tuple(item.zoom, item.scrollX, item.scrollY),
            std::make_tuple(250.0f, p.view->scrollX, p.view->scrollY));
}

// The extent covers the picture ([-w/2, w - w/2) by [-h/2, h - h/2)) and
// every frame, and only grows until it is reset.
TEST(ViewUpdate, GrowCanvasExtentCoversThePictureAndEveryFrame) {
  Program p(Pattern(301, 201));
  ASSERT_TRUE(p.ok);
  CUndoItem& state = p.State();
  // Halves are rounded toward zero: 301 wide starts at -150 and ends before 151, and 201 high runs
  // from -100 to 101.
  EXPECT_EQ(state.extent, (ImageRect{-150, -100, 301, 201}));
  state.frames = {BlurFrame{Rectangle, 100, -300, 200, 50}, BlurFrame{Ellipse, -400, 0, 10, 20}};
  p.view->GrowCanvasExtent();
  // Left comes from the ellipse at -400 and right from the rectangle, 100 + 200 = 300, so the
  // width is 700. Top is the rectangle's -300 and bottom the picture's 101, so the height is 401.
  EXPECT_EQ(state.extent, (ImageRect{-400, -300, 700, 401}));
  state.frames.pop_back();
  p.view->GrowCanvasExtent();
  EXPECT_EQ(state.extent, (ImageRect{-400, -300, 700, 401}));
  state.frames.clear();
  // Growing never shrinks the extent, so it must be emptied by hand before it can fit the picture
  // alone again.
  state.extent = ImageRect{};
  p.view->GrowCanvasExtent();
  EXPECT_EQ(state.extent, (ImageRect{-150, -100, 301, 201}));
}
