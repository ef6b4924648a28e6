// The blur level dialog on its own (template, preview, result) and the
// command behind the dialog bar's "変更" button in the whole program.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <climits>
#include <functional>
#include <memory>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "app/BlurLevelCommand.h"
#include "dialogs/BlurLevelDialog.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "resources/strings.h"
#include "imaging/Hide.h"
#include "framework/DialogTemplate.h"
#include "imaging/Blur.h"
#include "resources/dialogs.h"
#include "resources/ids.h"
#include "test_support.h"
#include "view/KelvoView.h"

namespace {

using namespace ids;
using testing_support::PatternImage;

// A document holding `picture` (no view), with `frames` over it.
std::unique_ptr<CKelvoDoc> DocWith(const QImage& picture, std::vector<BlurFrame> frames = {}) {
  // Returns null when the bitmap cannot be loaded, so callers assert on the result before using
  // it. The image has to be set before the frames, because they are stored in the current history
  // entry, which an empty document does not have.
  auto doc = std::make_unique<CKelvoDoc>();
  auto holder = std::make_shared<CBitmapHolder>();
  if (!holder->LoadFromBitmap(picture)) return nullptr;
  doc->ReplaceImage(holder);
  // Written straight into the current entry, so placing the frames does not go through the
  // document's own editing calls.
  doc->history.current->frames = std::move(frames);
  return doc;
}

// Builds the expected picture by calling the blur routine directly on a 32-bit copy. Source and
// target each pass their own bytes per line, since the rows of an image may be padded.
QImage Blurred(const QImage& crop, int level) {
  QImage source = crop.convertToFormat(QImage::Format_RGB32);
  QImage out(source.size(), QImage::Format_RGB32);
  imaging::GaussianBlurRGB32(source.constBits(), source.bytesPerLine(), out.bits(), out.bytesPerLine(),
                             source.width(), source.height(), level);
  return out;
}

QWidget* Preview(const QWidget& dialog) { return GetDlgItem(&dialog, IDC_PREVIEW); }

// Checks the preview on screen: `sample` at its top-left corner, pixel for
// pixel, and the button-face colour everywhere else.
void ExpectPreviewShows(const CBlurLevelDialog& dialog, const QImage& sample) {
  // Painting the widget into an image tests what the user would see, not what the dialog holds. A
  // screen scale other than 1 would make the grab larger than the widget and stop at the size
  // check.
  const QImage shown = Preview(dialog)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), Preview(dialog)->size());
  const QRgb face = dialog.palette().color(QPalette::Button).rgb();
  int wrong = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      // A null sample has width and height 0, so no pixel counts as inside and the whole area must
      // be button face.
      const bool inside = x < sample.width() && y < sample.height();
      // Pixels of an RGB32 image read back as opaque, so the sample's alpha is forced to 0xFF
      // before comparing.
      const QRgb expected = inside ? (sample.pixel(x, y) | 0xFF000000u) : face;
      // The counter rises at each difference, but only the first is described; a wrong preview
      // would otherwise print thousands of lines.
      if (shown.pixel(x, y) != expected && wrong++ == 0) {
        ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex << shown.pixel(x, y)
                      << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(BlurLevelDialog, TemplateLaysOutItsControlsInDialogUnits) {
  // The empty function means there is no source for a sample; layout and level must work without
  // one.
  CBlurLevelDialog dialog(20, {});
  // Dialog units depend on the font, so the expected sizes are worked out from the dialog's own
  // font and hold with whatever font is installed.
  const DialogUnits du(dialog.font());
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("ぼかし度"));
  EXPECT_EQ(dialog.size(), QSize(du.x(245), du.y(178)));
  // Positions and sizes are in dialog units. A null text marks a control whose text is not
  // compared, while "" demands an empty one.
  const struct {
    int id;
    const char* className;
    const char* text;
    int x, y, w, h;
  } controls[] = {
      {IDOK_BUTTON, "QPushButton", "OK", 68, 152, 50, 14},
      {IDCANCEL_BUTTON, "QPushButton", "キャンセル", 128, 152, 50, 14},
      {1007, "QLabel", "ぼかし", 12, 8, 36, 8},
      {IDC_LEVEL_SLIDER, "QSlider", nullptr, 16, 16, 18, 132},
      {IDC_LEVEL_EDIT, "QLineEdit", nullptr, 8, 148, 20, 14},
      {IDC_LEVEL_SPIN, "CSpinButtonCtrl", nullptr, 28, 148, 11, 14},
      {IDC_LEVEL_ZERO, "QPushButton", "0", 40, 148, 8, 14},
      {IDC_PREVIEW, "QLabel", "", 68, 20, 148, 120},
      {32841, "QLabel", "サンプル", 68, 8, 36, 8},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    QWidget* w = GetDlgItem(&dialog, c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.className);
    // Width and height are converted by themselves, not as the difference of two converted edges,
    // which could round to a different pixel count.
    EXPECT_EQ(w->geometry(), QRect(du.x(c.x), du.y(c.y), du.x(c.w), du.y(c.h)));
    if (!c.text) continue;
    const QString text = QString::fromUtf8(c.text);
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), text);
    }
  }
  EXPECT_TRUE(GetDlgItemAs<QPushButton>(&dialog, IDOK_BUTTON)->isDefault());
  EXPECT_EQ(GetDlgItemAs<QSlider>(&dialog, IDC_LEVEL_SLIDER)->orientation(), Qt::Vertical);
}

TEST(BlurLevelDialog, OpensAtItsInitialLevel) {
  // Covers both ends of the range, 0 and 80, and the value next to the lower end.
  for (int initial : {20, 0, 80, 1}) {
    SCOPED_TRACE(initial);
    CBlurLevelDialog dialog(initial, {});
    dialog.show();
    EXPECT_EQ(dialog.level, initial);
    EXPECT_EQ(dialog.sliderSet.value, initial);
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(&dialog, IDC_LEVEL_EDIT)->text(), QString::number(initial));
    EXPECT_EQ(GetDlgItemAs<CSpinButtonCtrl>(&dialog, IDC_LEVEL_SPIN)->GetPos32(), initial);
    // The slider counts the other way round from the level: level 20 is slider value 60, and level
    // 80 is value 0.
    EXPECT_EQ(GetDlgItemAs<QSlider>(&dialog, IDC_LEVEL_SLIDER)->value(), 80 - initial);
  }
}

TEST(BlurSample, CutsAroundTheLastFrameInsideThePicture) {
  const QImage picture = PatternImage(400, 300);
  // Frame positions count from the picture's centre, here (200, 150). The frame at -190, -140 of
  // size 20 x 10 has its middle at (20, 15); a cut 296 wide would start at 20 - 148 = -128 and is
  // moved to 0. At the other corner the middle is (385, 285), and the start is held at 400 - 296 =
  // 104 and 300 - 240 = 60. An odd 295 is halved to 147, giving 2 * 147 = 294 pixels from 200 -
  // 147 = 53. With INT_MAX positions the sums pass 32 bits, yet the cut must still end at the
  // edge.
  const struct {
    const char* what;
    std::vector<BlurFrame> frames;
    int width, height;
    QRect expected;
  } cases[] = {
      {"no frames: the picture's centre", {}, 296, 240, QRect(52, 30, 296, 240)},
      {"odd size, away from the edges: a pixel less", {}, 295, 239, QRect(53, 31, 294, 238)},
      {"frame at the left-top corner: full size from the edge",
       {{Rectangle, -190, -140, 20, 10}}, 296, 240, QRect(0, 0, 296, 240)},
      {"frame at the right-bottom corner", {{Ellipse, 180, 130, 10, 10}}, 296, 240, QRect(104, 60, 296, 240)},
      {"odd size against an edge keeps its size", {{Rectangle, -200, -150, 4, 4}}, 295, 239,
       QRect(0, 0, 295, 239)},
      {"the last frame counts", {{Rectangle, -190, -140, 20, 10}, {Rectangle, 30, -20, 40, 20}}, 100, 80,
       QRect(200 + 30 + 20 - 50, 150 - 20 + 10 - 40, 100, 80)},
      {"larger than the picture: all of it", {{Rectangle, 50, 50, 10, 10}}, 1000, 900, QRect(0, 0, 400, 300)},
      {"frame far beyond 32 bits of the picture", {{Rectangle, INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}},
       296, 240, QRect(104, 60, 296, 240)},
      {"frame far to the left and above", {{Rectangle, INT_MIN, INT_MIN, 10, 10}}, 296, 240,
       QRect(0, 0, 296, 240)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = DocWith(picture, c.frames);
    ASSERT_TRUE(doc);
    const QImage sample = MakeBlurSample(doc.get(), c.width, c.height);
    EXPECT_EQ(sample.format(), QImage::Format_RGB32);
    EXPECT_EQ(sample, picture.copy(c.expected));
  }
  // A document without a picture gives a null image, not a blank one; the dialog tests below
  // depend on that.
  CKelvoDoc empty;
  EXPECT_TRUE(MakeBlurSample(&empty, 296, 240).isNull());
}

TEST(BlurLevelDialog, PreviewShowsTheSampleBlurredOnePixelPerPixel) {
  // The preview's size in pixels depends on the font, so a first dialog is built only to measure
  // it, and the expected cuts are computed from that.
  CBlurLevelDialog probe(0, {});
  const QSize area = Preview(probe)->size();
  // The cases need this much room. The 60 x 45 picture must be smaller than the preview, and the
  // frame near the corner has its middle at (10, 10), so half the preview must be more than 10 for
  // the cut to be pushed to the edge.
  ASSERT_GT(area.width(), 100);
  ASSERT_GT(area.height(), 100);
  const int pw = area.width(), ph = area.height();

  // In the last case the frame's middle is 100 + 15 = 115 and 50 + 15 = 65 from the centre (300,
  // 250). The form 2 * (pw / 2) drops the odd pixel: a preview 297 wide gets a cut of 296. A cut
  // held at an edge keeps the full pw and ph.
  const struct {
    const char* what;
    QSize picture;
    std::vector<BlurFrame> frames;
    int level;
    QRect crop;
  } cases[] = {
      {"small picture: all of it, button face around", {60, 45}, {}, 20, QRect(0, 0, 60, 45)},
      {"frame near the left-top edge", {600, 500}, {{Rectangle, -295, -245, 10, 10}}, 35,
       QRect(0, 0, pw, ph)},
      {"no frames: around the centre", {601, 501}, {}, 7,
       QRect(300 - pw / 2, 250 - ph / 2, 2 * (pw / 2), 2 * (ph / 2))},
      {"level 0: unblurred", {600, 500}, {{Rectangle, 100, 50, 30, 30}}, 0,
       QRect(300 + 115 - pw / 2, 250 + 65 - ph / 2, 2 * (pw / 2), 2 * (ph / 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage picture = PatternImage(c.picture.width(), c.picture.height());
    auto doc = DocWith(picture, c.frames);
    ASSERT_TRUE(doc);
    // The dialog calls this function for its sample, so the document is declared first and
    // outlives the dialog.
    CBlurLevelDialog dialog(c.level, [&doc](int w, int h) { return MakeBlurSample(doc.get(), w, h); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage crop = picture.copy(c.crop);
    // Fatal, because the expected blur is computed from this crop; with another sample the pixel
    // comparison would only report the same mistake again.
    ASSERT_EQ(dialog.sample, crop);
    const QImage expected = Blurred(crop, c.level);
    if (c.level > 0) {
      EXPECT_NE(expected, crop);  // the preview must show a real blur
    }
    // Level 0 is compared with the crop itself and not with the blur routine's output, so it must
    // leave the pixels exactly as they are.
    ExpectPreviewShows(dialog, c.level == 0 ? crop : expected);
  }
}

TEST(BlurLevelDialog, TypedTextIsLimitedAndThePreviewFollows) {
  const QImage picture = PatternImage(300, 260);
  auto doc = DocWith(picture);
  ASSERT_TRUE(doc);
  CBlurLevelDialog dialog(20, [&doc](int w, int h) { return MakeBlurSample(doc.get(), w, h); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* edit = GetDlgItemAs<QLineEdit>(&dialog, IDC_LEVEL_EDIT);
  auto* slider = GetDlgItemAs<QSlider>(&dialog, IDC_LEVEL_SLIDER);

  // Selecting everything first makes the typed digits replace the old level instead of adding to
  // it.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  // The digits arrive one by one, so the level passes through 1 and 12 before 123 is cut down to
  // 80.
  QTest::keyClicks(edit, "123");
  EXPECT_EQ(edit->text(), "80");  // the dialog shows the number the set holds
  EXPECT_EQ(slider->value(), slider->minimum());  // the top end
  EXPECT_EQ(dialog.level, 80);
  // The dialog's sample stays unblurred whatever the level, so it can serve as the source for each
  // expected preview.
  ExpectPreviewShows(dialog, Blurred(dialog.sample, 80));

  QTest::mouseClick(GetDlgItemAs<QPushButton>(&dialog, IDC_LEVEL_ZERO), Qt::LeftButton);
  EXPECT_EQ(dialog.level, 0);
  ExpectPreviewShows(dialog, dialog.sample);

  // Up raises the level although the slider's value falls: from level 0 at value 80, two steps
  // lead to level 2 at value 78.
  QTest::keyClick(slider, Qt::Key_Up);
  QTest::keyClick(slider, Qt::Key_Up);
  EXPECT_EQ(dialog.level, 2);
  EXPECT_EQ(edit->text(), "2");
  ExpectPreviewShows(dialog, Blurred(dialog.sample, 2));
}

TEST(BlurLevelDialog, WithoutAPictureThePreviewIsButtonFace) {
  CKelvoDoc empty;
  CBlurLevelDialog dialog(20, [&empty](int w, int h) { return MakeBlurSample(&empty, w, h); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(dialog.sample.isNull());
  // The null image makes the check expect button face at every pixel.
  ExpectPreviewShows(dialog, QImage());
}

// Runs `open`, which shows the blur level dialog modally, and hands each
// dialog that shows to `drive`, which should close it (if it does not, the
// dialog is cancelled). Returns how many dialogs showed.
int DriveBlurLevelDialogs(const std::function<void()>& open, const std::function<void(CBlurLevelDialog&)>& drive) {
  // The call to `open` does not return while a dialog is up, so the driving has to come from a
  // timer that the dialog's own event loop serves. The timer goes on looking after the first
  // dialog, so a second one opened afterwards is counted as well.
  int shown = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CBlurLevelDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->property("driven").toBool()) return;
    // Marked before anything else happens, because the timer may fire again while this dialog is
    // still being driven, and must not count or drive it twice.
    dialog->setProperty("driven", true);
    ++shown;
    // Runs once this tick has returned, and not at all if the dialog is destroyed first. Holding
    // `drive` by reference is fine as long as `open` is still blocking.
    QTimer::singleShot(0, dialog, [dialog, &drive] {
      drive(*dialog);
      // Keeps a `drive` that leaves the dialog open from hanging the whole test run.
      if (dialog->isVisible()) dialog->reject();
    });
  });
  // Must come before `open`, which would otherwise wait for a dialog nobody closes.
  timer.start();
  open();
  return shown;
}

void TypeLevel(CBlurLevelDialog& dialog, const char* text) {
  auto* edit = GetDlgItemAs<QLineEdit>(&dialog, IDC_LEVEL_EDIT);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
}

void Click(CBlurLevelDialog& dialog, int id) { QTest::mouseClick(GetDlgItemAs<QPushButton>(&dialog, id), Qt::LeftButton); }

// Each way of closing comes after 42 was typed, so the test separates the returned result from the
// level left in the dialog.
TEST(BlurLevelDialog, ResultsOfTheWaysToClose) {
  const struct {
    const char* what;
    std::function<void(CBlurLevelDialog&)> close;
    int result;
  } cases[] = {
      {"OK", [](CBlurLevelDialog& d) { Click(d, IDOK_BUTTON); }, IDOK_BUTTON},
      {"Enter in the box", [](CBlurLevelDialog& d) {
         QTest::keyClick(GetDlgItem(&d, IDC_LEVEL_EDIT), Qt::Key_Return); }, IDOK_BUTTON},
      {"キャンセル", [](CBlurLevelDialog& d) { Click(d, IDCANCEL_BUTTON); }, IDCANCEL_BUTTON},
      {"Escape", [](CBlurLevelDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL_BUTTON},
      {"closing the window", [](CBlurLevelDialog& d) { d.close(); }, IDCANCEL_BUTTON},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The object lives outside the modal run, so its fields can still be read once the window has
    // closed.
    CBlurLevelDialog dialog(20, {});
    int result = 0;
    const int shown = DriveBlurLevelDialogs([&] { result = dialog.DoModal(); }, [&](CBlurLevelDialog& d) {
      TypeLevel(d, "42");
      c.close(d);
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(result, c.result);
    // Cancelling does not put the old level back: it stays at 42 for every way out. A caller must
    // look at the result before using the level.
    EXPECT_EQ(dialog.level, 42);
    EXPECT_EQ(dialog.sliderSet.attached, 0);  // let go with the window
  }
}

// The whole program with the "変更" button wired, started with a picture or none.
class BlurLevelCommand : public ::testing::Test {
 protected:
  // Returns false as soon as a step fails, and the tests assert on it. A null picture adds no file
  // argument, so the program starts without a document image.
  bool Start(const QImage& picture) {
    QStringList args{QStringLiteral("velmora")};
    if (!picture.isNull()) {
      // The picture goes through a real file on the command line, so it is loaded the way a user's
      // file is.
      const QString path = dir.file(QStringLiteral("picture.png"));
      if (!picture.save(path)) return false;
      args << path;
    }
    app = std::make_unique<CKelvoApp>(args);
    if (!app->InitInstance()) return false;
    frame = app->MainFrame();
    doc = app->Document();
    // Wiring it twice must not open two dialogs per click.
    RegisterBlurLevelCommand(frame, app->View());
    RegisterBlurLevelCommand(frame, app->View());
    change = GetDlgItemAs<QPushButton>(frame->DialogBar(), IDC_CHANGE_BLUR_LEVEL);
    box = GetDlgItemAs<QLineEdit>(frame->DialogBar(), IDC_BLUR_LEVEL_EDIT);
    // The pointers are checked here once, so the tests can use them freely after a successful
    // start.
    return frame && doc && change && box && QTest::qWaitForWindowExposed(frame);
  }
  void TearDown() override {
    // The app is still null when saving the picture failed, since that happens before it is
    // created.
    if (app) app->ExitInstance();
  }
  // Clicks "変更" and lets `drive` work the dialog; expects one dialog.
  void ChangeLevel(const std::function<void(CBlurLevelDialog&)>& drive) {
    EXPECT_TRUE(change->isEnabled());
    // The count of exactly one also covers the double registration in Start: a second handler on
    // the button would open another dialog after the first.
    EXPECT_EQ(DriveBlurLevelDialogs([&] { QTest::mouseClick(change, Qt::LeftButton); }, drive), 1);
  }
  // The mark is looked for with its leading space, so an asterisk directly behind other text does
  // not count.
  bool TitleMarked() const { return frame->windowTitle().contains(QStringLiteral(" *")); }

  // Declared before the app and therefore destroyed after it, so the picture's folder outlasts the
  // program that opened it.
  testing_support::TempDir dir;
  std::unique_ptr<CKelvoApp> app;
  // This and the pointers below are borrowed from the running program and are not deleted here.
  CMainFrame* frame = nullptr;
  CKelvoDoc* doc = nullptr;
  QPushButton* change = nullptr;
  QLineEdit* box = nullptr;
};

TEST_F(BlurLevelCommand, AcceptedNewLevelIsStoredShownPaintedAndRecorded) {
  ASSERT_TRUE(Start(PatternImage(320, 240)));
  ASSERT_EQ(box->text(), "20");
  ASSERT_FALSE(TitleMarked());
  // Counts are compared with the state after loading, so the test does not depend on how many
  // entries opening a picture makes.
  const size_t entries = doc->history.entries.size();
  const int paints = app->View()->paintCount;
  ChangeLevel([](CBlurLevelDialog& d) {
    EXPECT_EQ(d.level, 20);
    TypeLevel(d, "35");
    Click(d, IDOK_BUTTON);
  });
  EXPECT_EQ(doc->history.current->blurLevel, 35);
  EXPECT_EQ(box->text(), "35");
  // Fatal, because the next lines read the last entry and would otherwise judge an older one.
  ASSERT_EQ(doc->history.entries.size(), entries + 1);
  EXPECT_EQ(doc->history.entries.back()->changeKind, int(kChangeBlurLevel));
  EXPECT_EQ(doc->history.entries.back()->blurLevel, 35);
  EXPECT_TRUE(TitleMarked());
  EXPECT_GT(app->View()->paintCount, paints);

  // Level 0 is a level like any other: stored, and then nothing is blurred.
  ChangeLevel([](CBlurLevelDialog& d) {
    Click(d, IDC_LEVEL_ZERO);
    Click(d, IDOK_BUTTON);
  });
  EXPECT_EQ(doc->history.current->blurLevel, 0);
  EXPECT_EQ(box->text(), "0");
  // Each accepted change adds one entry: the first made entries + 1, this one makes + 2.
  EXPECT_EQ(doc->history.entries.size(), entries + 2);
}

TEST_F(BlurLevelCommand, UnchangedOrCancelledLevelChangesNothing) {
  ASSERT_TRUE(Start(PatternImage(320, 240)));
  // The second case types 60 and then 20 again: what counts is the level when OK is pressed, not
  // whether the box was touched. The last three leave 60 in the dialog, which must not reach the
  // document.
  const struct {
    const char* what;
    std::function<void(CBlurLevelDialog&)> drive;
  } cases[] = {
      {"OK at the same level", [](CBlurLevelDialog& d) { Click(d, IDOK_BUTTON); }},
      {"OK after going away and back", [](CBlurLevelDialog& d) {
         TypeLevel(d, "60");
         TypeLevel(d, "20");
         Click(d, IDOK_BUTTON); }},
      {"キャンセル", [](CBlurLevelDialog& d) { TypeLevel(d, "60"); Click(d, IDCANCEL_BUTTON); }},
      {"Escape", [](CBlurLevelDialog& d) { TypeLevel(d, "60"); QTest::keyClick(&d, Qt::Key_Escape); }},
      {"closed", [](CBlurLevelDialog& d) { TypeLevel(d, "60"); d.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one running program, so the count is taken afresh for each, while the level,
    // the box and the title must still be as they were at the start.
    const size_t entries = doc->history.entries.size();
    ChangeLevel(c.drive);
    EXPECT_EQ(doc->history.current->blurLevel, 20);
    EXPECT_EQ(box->text(), "20");
    EXPECT_EQ(doc->history.entries.size(), entries);
    EXPECT_FALSE(TitleMarked());
  }
}

TEST_F(BlurLevelCommand, AfterUndoTheDialogStartsFromTheBox) {
  ASSERT_TRUE(Start(PatternImage(320, 240)));
  ChangeLevel([](CBlurLevelDialog& d) {
    TypeLevel(d, "35");
    Click(d, IDOK_BUTTON);
  });
  doc->Undo();
  ASSERT_EQ(doc->history.current->blurLevel, 20);
  ASSERT_EQ(box->text(), "35");  // undo leaves the box alone
  // Taken after the undo, when the undone entry is still in the list. Starting from one entry, the
  // change makes two and the undo leaves two; the new change drops the undone one and adds its
  // own, so there are two again.
  const size_t entries = doc->history.entries.size();
  ChangeLevel([](CBlurLevelDialog& d) {
    // The dialog takes its start from the box, 35, and not from the document, which is back at 20.
    EXPECT_EQ(d.level, 35);
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(&d, IDC_LEVEL_EDIT)->text(), "35");
    Click(d, IDOK_BUTTON);
  });
  // 35 differs from the restored 20: recorded, replacing what could be redone.
  EXPECT_EQ(doc->history.current->blurLevel, 35);
  EXPECT_EQ(doc->history.entries.size(), entries);
  EXPECT_EQ(doc->history.entries.back()->changeKind, int(kChangeBlurLevel));
  // The undone entry was replaced, so nothing is left to redo.
  EXPECT_FALSE(doc->history.CanRedo());
  EXPECT_TRUE(TitleMarked());
}

TEST_F(BlurLevelCommand, WithoutAPictureTheDialogOpensAndOkChangesNothing) {
  ASSERT_TRUE(Start(QImage()));
  ASSERT_FALSE(doc->history.current);
  // The box and the title are remembered as found, so the test makes no assumption about what they
  // show without a picture.
  const QString before = box->text();
  const QString title = frame->windowTitle();
  ChangeLevel([](CBlurLevelDialog& d) {
    EXPECT_TRUE(d.sample.isNull());
    ExpectPreviewShows(d, QImage());
    // A level different from the start is typed on purpose: OK then reports a real change, and it
    // is the missing picture alone that must keep it from being stored.
    TypeLevel(d, "50");
    Click(d, IDOK_BUTTON);
  });
  EXPECT_FALSE(doc->history.current);
  EXPECT_TRUE(doc->history.entries.empty());
  EXPECT_EQ(box->text(), before);
  EXPECT_EQ(frame->windowTitle(), title);
}

TEST_F(BlurLevelCommand, PreviewIsCutFromThePictureAroundTheLastFrame) {
  const QImage picture = PatternImage(700, 600);
  ASSERT_TRUE(Start(picture));
  doc->history.current->frames = {{Rectangle, -350, -300, 8, 6}};
  ChangeLevel([&](CBlurLevelDialog& d) {
    const QSize area = Preview(d)->size();
    const QImage crop = picture.copy(QRect(QPoint(0, 0), area));
    EXPECT_EQ(d.sample, crop);
    // As the picture will look: the frame's inside blurred, the rest sharp.
    QImage expected = crop;
    QPainter(&expected).drawImage(QRect(0, 0, 8, 6), Blurred(crop, 20), QRect(0, 0, 8, 6));
    ExpectPreviewShows(d, expected);
    Click(d, IDCANCEL_BUTTON);
  });
}

// The dialog names what the level means for the style, and previews the
// style itself: blocks for the mosaic, on the picture's own grid.
TEST_F(BlurLevelCommand, TheDialogPreviewsTheChosenStyleAndNamesItsLevel) {
  const QImage picture = PatternImage(700, 600);
  ASSERT_TRUE(Start(picture));
  CCommandManager* cmds = frame->Commands();
  struct Case {
    int command;
    int title, label;
  } const cases[] = {
      {ID_HIDE_BLUR, IDS_LEVEL_TITLE_BLUR, IDS_LEVEL_LABEL_BLUR},
      {ID_HIDE_MOSAIC, IDS_LEVEL_TITLE_MOSAIC, IDS_LEVEL_LABEL_MOSAIC},
      {ID_HIDE_SURROUNDINGS, IDS_LEVEL_TITLE_SURROUNDINGS, IDS_LEVEL_LABEL_SURROUNDINGS},
      {ID_HIDE_FILL, IDS_LEVEL_TITLE_FILL, IDS_LEVEL_LABEL_FILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(cmds->Execute(c.command));
    ChangeLevel([&](CBlurLevelDialog& d) {
      EXPECT_EQ(d.windowTitle(), LoadString(c.title));
      auto* label = GetDlgItemAs<QLabel>(&d, 1007);
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text(), LoadString(c.label));
      EXPECT_GE(label->width(), label->sizeHint().width());
      // With the fill the dialog says the level is not used, in full.
      auto* note = GetDlgItemAs<QLabel>(&d, 32841);
      ASSERT_TRUE(note);
      if (c.command == ID_HIDE_FILL) {
        EXPECT_EQ(note->text(), LoadString(IDS_LEVEL_UNUSED));
        EXPECT_GE(note->width(), note->sizeHint().width());
      }
      Click(d, IDCANCEL_BUTTON);
    });
  }

  // The mosaic at 10 on a rectangle in the middle: exactly the picture's
  // own mosaic inside the frame, the picture outside it.
  ASSERT_TRUE(cmds->Execute(ID_HIDE_MOSAIC));
  doc->history.current->frames = {{Rectangle, -23, -17, 60, 45}};
  ChangeLevel([&](CBlurLevelDialog& d) {
    TypeLevel(d, "10");
    const QSize area = Preview(d)->size();
    const int pw = area.width(), ph = area.height();
    // The piece is centred on the frame's centre (picture pixel 357, 305).
    const QRect piece(357 - pw / 2, 305 - ph / 2, 2 * (pw / 2), 2 * (ph / 2));
    ASSERT_EQ(d.sample, picture.copy(piece));
    QImage mosaic = picture.convertToFormat(QImage::Format_RGB32);
    imaging::MosaicRGB32(mosaic.constBits(), mosaic.bytesPerLine(), mosaic.bits(), mosaic.bytesPerLine(),
                         mosaic.width(), mosaic.height(), 10);
    QImage expected = picture.copy(piece);
    const QRect frameArea(350 - 23, 300 - 17, 60, 45);
    QPainter(&expected).drawImage(frameArea.translated(-piece.topLeft()), mosaic, frameArea);
    EXPECT_NE(expected, picture.copy(piece));
    ExpectPreviewShows(d, expected);
    Click(d, IDCANCEL_BUTTON);
  });

  // The fill from the surroundings changes the frame's inside only.
  ASSERT_TRUE(cmds->Execute(ID_HIDE_SURROUNDINGS));
  ChangeLevel([&](CBlurLevelDialog& d) {
    const QImage shown = Preview(d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inFrame = QRect(350 - 23, 300 - 17, 60, 45).translated(-(357 - d.sample.width() / 2), -(305 - d.sample.height() / 2));
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < d.sample.height(); ++y) {
      for (int x = 0; x < d.sample.width(); ++x) {
        const bool changed = (shown.pixel(x, y) | 0xFF000000u) != (d.sample.pixel(x, y) | 0xFF000000u);
        (inFrame.contains(x, y) ? changedInside : changedOutside) += changed;
      }
    }
    EXPECT_GT(changedInside, 60 * 45 / 2);
    EXPECT_EQ(changedOutside, 0);
    Click(d, IDCANCEL_BUTTON);
  });
}

// A frame larger than the preview is shown whole, shrunk, hidden as it
// will be: at a level too weak for its size the face inside still shows.
TEST_F(BlurLevelCommand, ALargeFrameIsPreviewedWholeAndShrunk) {
  // A grey picture with a coloured square at each corner of the frame.
  QImage picture(3000, 2000, QImage::Format_RGB32);
  picture.fill(qRgb(128, 128, 128));
  const QRect frameArea(500, 400, 2000, 1400);
  const QRgb corners[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
  {
    QPainter paint(&picture);
    const int s = 300;
    paint.fillRect(QRect(frameArea.left(), frameArea.top(), s, s), QColor(corners[0]));
    paint.fillRect(QRect(frameArea.right() + 1 - s, frameArea.top(), s, s), QColor(corners[1]));
    paint.fillRect(QRect(frameArea.left(), frameArea.bottom() + 1 - s, s, s), QColor(corners[2]));
    paint.fillRect(QRect(frameArea.right() + 1 - s, frameArea.bottom() + 1 - s, s, s), QColor(corners[3]));
  }
  ASSERT_TRUE(Start(picture));
  doc->history.current->frames = {{Rectangle, 500 - 1500, 400 - 1000, 2000, 1400}};
  ChangeLevel([&](CBlurLevelDialog& d) {
    const QSize area = Preview(d)->size();
    EXPECT_LT(d.previewInfo.scale, 1.0);
    // The whole frame fits the preview, and its four corners show in it
    // in their colours (at level 20, shrunk about 10 times, barely blurred).
    const QImage& shown = d.sample;
    ASSERT_LE(shown.width(), area.width());
    ASSERT_LE(shown.height(), area.height());
    const double k = d.previewInfo.scale;
    const QPointF at = d.previewInfo.gridOrigin;
    const QPoint inCorner[] = {
        (at + QPointF(frameArea.left() + 150, frameArea.top() + 150) * k).toPoint(),
        (at + QPointF(frameArea.right() - 150, frameArea.top() + 150) * k).toPoint(),
        (at + QPointF(frameArea.left() + 150, frameArea.bottom() - 150) * k).toPoint(),
        (at + QPointF(frameArea.right() - 150, frameArea.bottom() - 150) * k).toPoint(),
    };
    const QImage screen = Preview(d)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(shown.rect().contains(inCorner[i])) << i;
      EXPECT_EQ(shown.pixel(inCorner[i]) | 0xFF000000u, corners[i]) << i;
      EXPECT_EQ(screen.pixel(inCorner[i]) | 0xFF000000u, corners[i]) << i;
    }
    Click(d, IDCANCEL_BUTTON);
  });
}

}  // namespace
