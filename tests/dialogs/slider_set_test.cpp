// The slider set on the real controls of template 313, driven as a user
// drives them: keys into the edit box, clicks on the spin arrows and the "0"
// button, keys and clicks on the trackbar. Its owner here only passes the
// notifications on and records what the set announces, so that the set's
// own rules show (the blur level dialog rewrites the box on every
// announcement).
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

#include "dialogs/SliderSet.h"
#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "resources/dialogs.h"
#include "resources/ids.h"

namespace {

using namespace ids;

class SetOwner : public QWidget, public CMessageTarget {
 public:
  SetOwner() {
    setFixedSize(BuildDialogControls(BlurLevelDialogTemplate(), this));
    ConnectSliderSetNotifications(this, [this](int id, int code) { set.HandleCommand(id, code, nullptr); });
    slider = GetDlgItemAs<QSlider>(this, IDC_LEVEL_SLIDER);
    edit = GetDlgItemAs<QLineEdit>(this, IDC_LEVEL_EDIT);
    spin = GetDlgItemAs<CSpinButtonCtrl>(this, IDC_LEVEL_SPIN);
    zero = GetDlgItemAs<QPushButton>(this, IDC_LEVEL_ZERO);
    for (QToolButton* arrow : spin->findChildren<QToolButton*>()) {
      (arrow->arrowType() == Qt::UpArrow ? up : down) = arrow;
    }
    set.Attach(this, this);
  }
  ~SetOwner() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

  intptr_t SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    EXPECT_EQ(message, WM_SLIDERSET_CHANGED);
    EXPECT_EQ(wParam, uintptr_t(IDC_LEVEL_SLIDER));
    heard.push_back(int(lParam));
    return 0;
  }

  // Replaces the box's text by typing, as a user does.
  void Type(const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    else QTest::keyClicks(edit, text);
  }
  // What the three controls show, as the value each stands for.
  int SliderValue() const { return set.maxValue - slider->value(); }

  CSliderSet set;
  std::vector<int> heard;
  QSlider* slider = nullptr;
  QLineEdit* edit = nullptr;
  CSpinButtonCtrl* spin = nullptr;
  QPushButton* zero = nullptr;
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
};

// The trackbar's fill grows with the level, as on a plain trackbar: more
// of the groove is coloured at 80 than at 0.
TEST(SliderSet, TheTrackbarsFillGrowsWithTheLevel) {
  SetOwner owner;
  const auto filled = [&owner] {
    const QImage shot = owner.slider->grab().toImage();
    const QRgb highlight = owner.slider->palette().color(QPalette::Highlight).rgb();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        // Near the highlight colour's hue: its strongest channel leads.
        if (qBlue(highlight) > qRed(highlight) ? qBlue(p) > qRed(p) + 40 : qRed(p) > qBlue(p) + 40) ++count;
      }
    }
    return count;
  };
  const int atZero = filled();
  owner.Type(QStringLiteral("80"));
  ASSERT_EQ(owner.SliderValue(), 80);
  const int atTop = filled();
  EXPECT_GT(atTop, atZero + 20) << atZero << " coloured pixels at 0, " << atTop << " at 80";
}

TEST(SliderSet, AttachStartsAtZeroAndAnnouncesIt) {
  SetOwner owner;
  ASSERT_TRUE(owner.set.attached);
  ASSERT_TRUE(owner.up && owner.down);
  EXPECT_EQ(owner.set.value, 0);
  EXPECT_EQ(owner.edit->text(), "0");
  EXPECT_EQ(owner.heard, std::vector<int>{0});
  EXPECT_EQ(owner.slider->minimum(), 0);
  EXPECT_EQ(owner.slider->maximum(), 80);
  EXPECT_EQ(owner.slider->value(), 80);  // value 0 sits at the far end
  int low = -1, high = -1;
  owner.spin->GetRange32(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 80);
  EXPECT_EQ(owner.spin->GetPos32(), 0);
}

TEST(SliderSet, TypedTextIsReadAsLeadingDecimalAndLimited) {
  struct Case {
    const char* typed;
    int value;
  };
  const Case cases[] = {
      {"123", 80},       {"-5", 0},   {"", 0},     {"abc", 0},  {"12abc", 12}, {" 7", 7},
      {"+9", 9},         {"80", 80},  {"81", 80},  {"007", 7},  {"x12", 0},    {"45", 45},
      {"99999999999", 80}, {"-99999999999", 0},
  };
  SetOwner owner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    owner.Type(QString::fromUtf8(c.typed));
    EXPECT_EQ(owner.set.value, c.value);
    ASSERT_FALSE(owner.heard.empty());
    EXPECT_EQ(owner.heard.back(), c.value);
    EXPECT_EQ(owner.SliderValue(), c.value);
    // Reading the box leaves its text as typed.
    EXPECT_EQ(owner.edit->text(), QString::fromUtf8(c.typed));
  }
}

TEST(SliderSet, EveryKeystrokeIsAnnouncedOnce) {
  SetOwner owner;
  owner.heard.clear();
  owner.Type("123");
  EXPECT_EQ(owner.heard, (std::vector<int>{1, 12, 80}));
}

TEST(SliderSet, LeavingTheBoxShowsTheValueInPlainDecimal) {
  SetOwner owner;
  owner.show();
  QApplication::setActiveWindow(&owner);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"12abc", "12"}, {"-5", "0"}, {"123", "80"}, {" 007", "7"}, {"", "0"}, {"35", "35"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    owner.edit->setFocus();
    ASSERT_TRUE(owner.edit->hasFocus());
    owner.Type(QString::fromUtf8(c.typed));
    const std::vector<int> heardBefore = owner.heard;
    owner.slider->setFocus();
    ASSERT_FALSE(owner.edit->hasFocus());
    EXPECT_EQ(owner.edit->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(owner.set.value, QString::fromUtf8(c.shown).toInt());
    EXPECT_EQ(owner.heard, heardBefore);  // nothing new to announce
  }
}

TEST(SliderSet, TrackbarTopIsEightyAndTheBoxFollowsEachStep) {
  SetOwner owner;
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  owner.heard.clear();

  QTest::keyClick(owner.slider, Qt::Key_Home);
  EXPECT_EQ(owner.set.value, 80);
  EXPECT_EQ(owner.edit->text(), "80");
  EXPECT_EQ(owner.spin->GetPos32(), 80);
  QTest::keyClick(owner.slider, Qt::Key_Down);
  EXPECT_EQ(owner.edit->text(), "79");
  QTest::keyClick(owner.slider, Qt::Key_Up);
  EXPECT_EQ(owner.edit->text(), "80");
  QTest::keyClick(owner.slider, Qt::Key_End);
  EXPECT_EQ(owner.set.value, 0);
  EXPECT_EQ(owner.edit->text(), "0");
  // One announcement per move: the box's rewriting is not read back.
  EXPECT_EQ(owner.heard, (std::vector<int>{80, 79, 80, 0}));

  // Clicks near the top end raise the value, near the bottom end lower it.
  owner.Type("40");
  const int x = owner.slider->width() / 2;
  QTest::mouseClick(owner.slider, Qt::LeftButton, {}, QPoint(x, 2));
  const int afterTop = owner.set.value;
  EXPECT_GT(afterTop, 40);
  EXPECT_EQ(owner.edit->text(), QString::number(afterTop));
  QTest::mouseClick(owner.slider, Qt::LeftButton, {}, QPoint(x, owner.slider->height() - 3));
  EXPECT_LT(owner.set.value, afterTop);
  EXPECT_EQ(owner.edit->text(), QString::number(owner.set.value));
  EXPECT_EQ(owner.heard.back(), owner.set.value);
}

TEST(SliderSet, TrackbarNotificationWithoutMovementSendsNothing) {
  SetOwner owner;
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  QTest::keyClick(owner.slider, Qt::Key_Home);
  ASSERT_EQ(owner.set.value, 80);
  owner.heard.clear();
  int notifications = 0;
  QObject::connect(owner.slider, &QSlider::actionTriggered, [&] { ++notifications; });
  QObject::connect(owner.slider, &QSlider::sliderReleased, [&] { ++notifications; });

  QTest::keyClick(owner.slider, Qt::Key_Home);    // already at the top
  QTest::keyClick(owner.slider, Qt::Key_PageUp);  // nowhere further to go
  owner.slider->setSliderDown(true);              // thumb grabbed and let go in place
  owner.slider->setSliderDown(false);
  EXPECT_EQ(notifications, 3);
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(owner.edit->text(), "80");
}

TEST(SliderSet, ZeroButtonSetsZeroThroughTheBox) {
  SetOwner owner;
  for (const char* before : {"35", "-5", "80"}) {
    SCOPED_TRACE(before);
    owner.Type(QString::fromUtf8(before));
    owner.heard.clear();
    QTest::mouseClick(owner.zero, Qt::LeftButton);
    EXPECT_EQ(owner.set.value, 0);
    EXPECT_EQ(owner.edit->text(), "0");
    EXPECT_EQ(owner.spin->GetPos32(), 0);
    EXPECT_EQ(owner.SliderValue(), 0);
    EXPECT_EQ(owner.heard, std::vector<int>{0});
  }
}

TEST(SliderSet, SpinArrowsStepWithinTheRange) {
  SetOwner owner;
  owner.Type("79");
  owner.heard.clear();
  QTest::mouseClick(owner.up, Qt::LeftButton);
  QTest::mouseClick(owner.up, Qt::LeftButton);  // at the top already
  EXPECT_EQ(owner.edit->text(), "80");
  EXPECT_EQ(owner.SliderValue(), 80);
  EXPECT_EQ(owner.heard, std::vector<int>{80});

  owner.Type("1");
  owner.heard.clear();
  QTest::mouseClick(owner.down, Qt::LeftButton);
  QTest::mouseClick(owner.down, Qt::LeftButton);
  EXPECT_EQ(owner.edit->text(), "0");
  EXPECT_EQ(owner.set.value, 0);
  EXPECT_EQ(owner.heard, std::vector<int>{0});

  // The arrows and the up and down keys in the box step from the number the
  // box holds, not from where the spin control was last put.
  owner.Type("50");
  owner.heard.clear();
  QTest::mouseClick(owner.up, Qt::LeftButton);
  EXPECT_EQ(owner.edit->text(), "51");
  QTest::keyClick(owner.edit, Qt::Key_Up);
  EXPECT_EQ(owner.edit->text(), "52");
  QTest::keyClick(owner.edit, Qt::Key_Down);
  QTest::keyClick(owner.edit, Qt::Key_Down);
  EXPECT_EQ(owner.edit->text(), "50");
  EXPECT_EQ(owner.SliderValue(), 50);
  EXPECT_EQ(owner.heard, (std::vector<int>{51, 52, 51, 50}));
}

TEST(SliderSet, SetValueShowsWithoutAnnouncing) {
  SetOwner owner;
  owner.heard.clear();
  owner.set.SetValue(33);
  EXPECT_EQ(owner.set.value, 33);
  EXPECT_EQ(owner.edit->text(), "33");
  EXPECT_EQ(owner.spin->GetPos32(), 33);
  EXPECT_EQ(owner.SliderValue(), 33);
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(owner.set.updating, 0);

  owner.set.SetValue(44, /*announce=*/true);
  EXPECT_EQ(owner.edit->text(), "44");
  EXPECT_EQ(owner.heard, std::vector<int>{44});
}

TEST(SliderSet, ConsumesWhatTheRulesConsume) {
  SetOwner owner;
  QAction zeroUpdate(nullptr);
  zeroUpdate.setEnabled(false);
  CCmdUI ui(IDC_LEVEL_ZERO, &zeroUpdate);
  const struct {
    int id, code;
    bool consumed;
  } cases[] = {
      {IDC_LEVEL_EDIT, kEditChange, true},    {IDC_LEVEL_EDIT, kEditKillFocus, false},
      {IDC_LEVEL_EDIT, 0x0100, false},        {IDC_LEVEL_SLIDER, kTrackbarScroll, true},
      {IDC_LEVEL_SLIDER, 12345, true},        {IDC_LEVEL_ZERO, kButtonClicked, false},
      {IDC_LEVEL_ZERO, kUpdateCommandUI, true}, {IDC_LEVEL_ZERO, 5, false},
      {IDC_LEVEL_SPIN, kButtonClicked, false}, {IDOK_BUTTON, kButtonClicked, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " code " << c.code);
    EXPECT_EQ(owner.set.HandleCommand(c.id, c.code, c.code == kUpdateCommandUI ? &ui : nullptr), c.consumed);
  }
  EXPECT_TRUE(zeroUpdate.isEnabled());
}

TEST(SliderSet, DetachedSetLeavesTheControlsAlone) {
  SetOwner owner;
  owner.Type("25");
  owner.set.Detach();
  owner.heard.clear();
  owner.Type("60");
  QTest::keyClick(owner.slider, Qt::Key_Home);
  QTest::mouseClick(owner.up, Qt::LeftButton);
  EXPECT_EQ(owner.set.attached, 0);
  EXPECT_EQ(owner.set.value, 25);
  EXPECT_TRUE(owner.heard.empty());
  EXPECT_EQ(owner.edit->text(), "60");  // the spin control no longer writes into it

  // Attaching again starts over at 0.
  owner.set.Attach(&owner, &owner);
  EXPECT_EQ(owner.edit->text(), "0");
  EXPECT_EQ(owner.heard, std::vector<int>{0});
  QTest::mouseClick(owner.up, Qt::LeftButton);
  EXPECT_EQ(owner.edit->text(), "1");  // one step per click: nothing left from the first binding
}

}  // namespace
