// The zoom box and its arrows on the dialog bar, used as a user would: the
// box's list picked from its popup, numbers typed into it, the arrow
// buttons clicked.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include "resources/ids.h"
#include "view_fixture.h"

using view_testing::Pattern;
using view_testing::Program;

namespace {

// Opens the box's list and picks an item with the keyboard.
void ChooseItem(QComboBox* box, int index) {
  box->showPopup();
  QAbstractItemView* list = box->view();
  ASSERT_TRUE(list->isVisible());
  QTest::keyClick(list, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
}

class ZoomControls : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.ok);
    box = p.Control<QComboBox>(ids::IDC_ZOOM_COMBO);
    spin = p.Control<CSpinButtonCtrl>(ids::IDC_ZOOM_SPIN);
    ASSERT_TRUE(box && spin && box->lineEdit());
    p.frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.frame));
  }
  // Puts the focus in the box with its text selected, as a click would.
  void FocusBox() {
    box->setFocus(Qt::MouseFocusReason);
    box->lineEdit()->selectAll();
  }
  QToolButton* Arrow(int step) const {
    for (QToolButton* b : spin->findChildren<QToolButton*>()) {
      if (b->arrowType() == (step > 0 ? Qt::UpArrow : Qt::DownArrow)) return b;
    }
    return nullptr;
  }
  QPoint CentreImagePoint() const {
    return p.view->ClientToImage(p.view->clientWidth / 2, p.view->clientHeight / 2);
  }

  // 2400 × 1800: larger than the client area even at 37.5 %.
  Program p{Pattern(2400, 1800)};
  CKelvoView* view() const { return p.view; }
  QComboBox* box = nullptr;
  CSpinButtonCtrl* spin = nullptr;
};

TEST_F(ZoomControls, SetUpOnceWithTheTwoItemsAndTheArrowsInTheMiddle) {
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0), QString::fromUtf8("等倍"));
  EXPECT_EQ(box->itemText(1), QString::fromUtf8("自動"));
  int low = 0, high = 0;
  spin->GetRange32(low, high);
  EXPECT_EQ(QPoint(low, high), QPoint(0, 100000));
  EXPECT_EQ(spin->GetPos32(), 50000);
  EXPECT_EQ(box->currentText(), QString::asprintf("%f", double(view()->zoom)));
  // A second picture doesn't add the items again.
  ASSERT_TRUE(p.OpenPicture(Pattern(300, 200), QStringLiteral("second.png")));
  EXPECT_EQ(box->count(), 2);
}

TEST_F(ZoomControls, OneToOneZoomsTo100AboutTheCentreAndTheBoxEndsWithTheNumber) {
  view()->SetZoom(37.5f, -1, -1, true);
  view()->horizontalScrollBar()->setValue(0);  // off-centre, so the anchor matters
  view()->verticalScrollBar()->setValue(0);
  const QPoint centre = CentreImagePoint();
  ChooseItem(box, 0);
  EXPECT_EQ(view()->zoom, 100.0f);
  EXPECT_EQ(CentreImagePoint(), centre);
  QCoreApplication::processEvents();
  EXPECT_EQ(box->currentText(), QStringLiteral("100.000000"));
}

TEST_F(ZoomControls, AutoFitsWithTheCanvasCentred) {
  view()->SetZoom(250.0f, 10, 10, true);
  ChooseItem(box, 1);
  QCoreApplication::processEvents();
  const float fit = view()->FitZoom();
  EXPECT_LT(fit, 100.0f);
  EXPECT_EQ(view()->zoom, fit);
  EXPECT_EQ(view()->scrollX, (view()->canvasWidth - view()->clientWidth) / 2);
  EXPECT_EQ(view()->scrollY, (view()->canvasHeight - view()->clientHeight) / 2);
  EXPECT_EQ(box->currentText(), QString::asprintf("%f", double(fit)));
}

// Each keystroke's reading applies at once; what can't be read as a
// positive number leaves the zoom alone; the typed text stays as typed.
TEST_F(ZoomControls, TypedNumbersApplyPerKeystrokeAndTheTextIsLeftAlone) {
  struct Case {
    const char* typed;
    std::vector<float> zooms;  // after each keystroke
  };
  const Case cases[] = {
      {"200", {2, 20, 200}},
      {"12.5%", {1, 12, 12, 12.5f, 12.5f}},
      {"5000", {5, 50, 500, 5000}},  // no upper limit for typed values
      {"0", {37.5f}},
      {"-3", {37.5f, 37.5f}},
      {"abc", {37.5f, 37.5f, 37.5f}},
      {" 7e1x", {37.5f, 7, 7, 70, 70}},
      {"1e30", {1, 1, 1000, 1000}},  // the last would overflow the canvas: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view()->SetZoom(37.5f, -1, -1, true);
    FocusBox();
    std::vector<float> seen;
    const auto watch = QObject::connect(box->lineEdit(), &QLineEdit::textEdited,
                                        [&](const QString&) { seen.push_back(view()->zoom); });
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    QObject::disconnect(watch);
    EXPECT_EQ(seen, c.zooms);
    EXPECT_EQ(box->currentText(), QString::fromLatin1(c.typed));
  }
  EXPECT_EQ(view()->scrollX, view()->horizontalScrollBar()->value());
  EXPECT_LE(view()->scrollX, view()->maxScrollX);
}

TEST_F(ZoomControls, LeavingTheBoxShowsTheZoomAsANumber) {
  FocusBox();
  QTest::keyClicks(box, QStringLiteral("200"));
  ASSERT_EQ(box->currentText(), QStringLiteral("200"));
  view()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(box->currentText(), QStringLiteral("200.000000"));
}

TEST_F(ZoomControls, ArrowsStep5PercentWithinTheLimitsAndReturnToTheMiddle) {
  struct Case {
    float from;
    int step;
    float to;
  };
  const Case cases[] = {{100, +1, 105}, {100, -1, 100 / 1.05f}, {1000, +1, 1000}, {990, +1, 1000},
                        {5.1f, -1, 5}, {5, -1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " step " << c.step);
    view()->SetZoom(c.from, -1, -1, true);
    QToolButton* arrow = Arrow(c.step);
    ASSERT_TRUE(arrow);
    QTest::mouseClick(arrow, Qt::LeftButton);
    EXPECT_FLOAT_EQ(view()->zoom, c.to);
    EXPECT_EQ(spin->GetPos32(), 50000);
    EXPECT_EQ(box->currentText(), QString::asprintf("%f", double(view()->zoom)));
  }
}

// The number is wider than the box: the box shows its start, whether it
// has the focus or not, after the arrows as after tabbing in.
TEST_F(ZoomControls, TheBoxShowsTheStartOfTheNumber) {
  QLineEdit* edit = box->lineEdit();
  // The character at the box's left edge, as last painted.
  const auto firstShown = [edit] {
    edit->repaint();
    return edit->cursorPositionAt(QPoint(edit->contentsRect().left() + 1, edit->height() / 2));
  };
  view()->SetZoom(115.76f, -1, -1, true);
  ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width());
  EXPECT_EQ(firstShown(), 0);

  box->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  ASSERT_TRUE(box->hasFocus());
  EXPECT_EQ(firstShown(), 0);
  EXPECT_EQ(edit->selectedText(), edit->text());  // still all selected, ready to type over

  QTest::mouseClick(Arrow(+1), Qt::LeftButton);
  ASSERT_TRUE(box->hasFocus());
  EXPECT_EQ(box->currentText(), QString::asprintf("%f", double(view()->zoom)));
  EXPECT_EQ(firstShown(), 0);
}

TEST(ZoomControlsWithoutPicture, AreDisabledAndChangeNothing) {
  Program p;
  ASSERT_TRUE(p.ok);
  auto* box = p.Control<QComboBox>(ids::IDC_ZOOM_COMBO);
  auto* spin = p.Control<CSpinButtonCtrl>(ids::IDC_ZOOM_SPIN);
  ASSERT_TRUE(box && spin);
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(spin->isEnabled());
  EXPECT_EQ(p.view->zoom, 100.0f);
  EXPECT_EQ(box->currentText(), QStringLiteral("100.000000"));

  ASSERT_TRUE(p.OpenPicture(Pattern(300, 200), QStringLiteral("one.png")));
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(spin->isEnabled());
}

}  // namespace
