// Keys, focus and the clipboard in the whole program: keys are delivered to
// whatever widget has the keyboard focus, as a real keyboard does, and the
// paste command learns of the clipboard without asking it on every event.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "../view/view_fixture.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"

namespace {

using namespace ids;
using testing_support::RunWithDialogs;
using view_testing::Program;

// Lets events run until `done` holds or two seconds pass.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 200 && !done(); ++i) QTest::qWait(10);
  return done();
}

void ClearClipboard() { QGuiApplication::clipboard()->clear(); }

// A QMimeData that counts every question put to it: on X11 each one is a
// round trip to the clipboard's owner.
class CountingMimeData : public QMimeData {
 public:
  mutable int questions = 0;
  mutable int formatLists = 0;
  QStringList formats() const override {
    ++questions;
    ++formatLists;
    return QMimeData::formats();
  }

 protected:
  QVariant retrieveData(const QString& type, QMetaType metaType) const override {
    ++questions;
    return QMimeData::retrieveData(type, metaType);
  }
};

class Keys : public ::testing::Test {
 protected:
  void TearDown() override {
    program.reset();
    ClearClipboard();
  }

  // The program with a 40 × 30 picture and one frame drawn with the mouse.
  void Start() {
    program = std::make_unique<Program>(view_testing::Pattern(40, 30));
    ASSERT_TRUE(program->ok);
    program->frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program->frame));
    QWidget* port = program->view->viewport();
    const QPoint centre = port->rect().center();
    QTest::mousePress(port, Qt::LeftButton, {}, centre - QPoint(8, 6));
    QTest::mouseMove(port, centre + QPoint(6, 5));
    QTest::mouseRelease(port, Qt::LeftButton, {}, centre + QPoint(6, 5));
    ASSERT_EQ(program->State().frames.size(), 1u);
  }
  QWidget* Focus(QWidget* widget) {
    // A closed message box may leave no window active for a moment.
    program->frame->activateWindow();
    QTest::qWaitForWindowActive(program->frame);
    widget->setFocus(Qt::MouseFocusReason);
    WaitFor([&] { return QApplication::focusWidget() != nullptr && widget->hasFocus(); });
    return QApplication::focusWidget();
  }
  QAction* Paste() const { return program->frame->Commands()->Action(ID_EDIT_PASTE); }

  std::unique_ptr<Program> program;
};

TEST_F(Keys, TheViewHasTheFocusRightAfterStartWithAFile) {
  program = std::make_unique<Program>(view_testing::Pattern(40, 30));
  ASSERT_TRUE(program->ok);
  program->frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(program->frame));
  EXPECT_EQ(QApplication::focusWidget(), program->view);
}

// Every command key reaches its command whichever of the window's widgets
// has the focus, the dialog bar's boxes included.
TEST_F(Keys, CommandKeysWinWhateverWidgetHasTheFocus) {
  struct Target {
    const char* name;
    std::function<QWidget*(Program&)> widget;
    bool typedInto = false;  // Delete edits its text instead
  };
  const Target targets[] = {
      {"zoom box", [](Program& p) -> QWidget* { return p.Control<QComboBox>(IDC_ZOOM_COMBO); }, true},
      {"zoom box's line edit",
       [](Program& p) -> QWidget* { return p.Control<QComboBox>(IDC_ZOOM_COMBO)->lineEdit(); }, true},
      {"blur level box (read-only)",
       [](Program& p) -> QWidget* { return p.Control<QLineEdit>(IDC_BLUR_LEVEL_EDIT); }},
      {"view", [](Program& p) -> QWidget* { return p.view; }},
      {"change button", [](Program& p) -> QWidget* { return p.Control<QPushButton>(IDC_CHANGE_BLUR_LEVEL); }},
  };
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    // Prepares the program and tells afterwards whether the command ran.
    std::function<void(Program&)> before;
    std::function<bool(Program&, const testing_support::DialogLog&)> ran;
  };
  const auto copied = [](Program&, const testing_support::DialogLog&) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QStringLiteral("image/png"));
  };
  const auto putPicture = [](Program&) {
    auto* data = new QMimeData;
    data->setImageData(view_testing::Pattern(5, 7));
    QGuiApplication::clipboard()->setMimeData(data);
  };
  const auto pasted = [](Program& p, const testing_support::DialogLog&) {
    return p.State().image && p.State().image->width == 5 && p.State().frames.empty();
  };
  const Key keys[] = {
      {Qt::Key_C, Qt::ControlModifier, [](Program&) { ClearClipboard(); }, copied},
      {Qt::Key_Insert, Qt::ControlModifier, [](Program&) { ClearClipboard(); }, copied},
      {Qt::Key_V, Qt::ControlModifier, putPicture, pasted},
      {Qt::Key_Insert, Qt::ShiftModifier, putPicture, pasted},
      {Qt::Key_Z, Qt::ControlModifier, [](Program&) {},
       [](Program& p, const testing_support::DialogLog&) { return p.doc->history.index == 0; }},
      {Qt::Key_Y, Qt::ControlModifier, [](Program& p) { p.frame->Commands()->Execute(ID_EDIT_UNDO); },
       [](Program& p, const testing_support::DialogLog&) {
         return p.doc->history.index == 1 && p.State().frames.size() == 1;
       }},
      {Qt::Key_S, Qt::ControlModifier, [](Program&) {},
       [](Program&, const testing_support::DialogLog& log) { return log.fileDialogs == 1; }},
      {Qt::Key_Delete, Qt::NoModifier, [](Program&) {},
       [](Program& p, const testing_support::DialogLog&) {
         return p.State().frames.empty() && p.doc->history.index == 2;
       }},
  };
  for (const Target& target : targets) {
    for (const Key& key : keys) {
      SCOPED_TRACE(std::string(target.name) + ", " +
                   QKeySequence(key.mods | key.key).toString().toStdString());
      Start();
      key.before(*program);
      QCoreApplication::processEvents();
      QWidget* focused = Focus(target.widget(*program));
      ASSERT_NE(focused, nullptr);
      // The save question of a paste over the edited picture: not saved.
      const auto log = RunWithDialogs([&] { QTest::keyClick(focused, key.key, key.mods); }, {"No"},
                                      [](QFileDialog* dlg) { dlg->reject(); });
      EXPECT_EQ(key.ran(*program, log), !(target.typedInto && key.key == Qt::Key_Delete));
      program.reset();
    }
  }
}

// Keys that edit text stay the zoom box's own, Delete too while a frame
// exists (whose command has the same key): typing a zoom works.
TEST_F(Keys, TheZoomBoxStillTakesTypingAndItsEditingKeys) {
  Start();
  ASSERT_EQ(program->State().frames.size(), 1u);
  QLineEdit* edit = program->Control<QComboBox>(IDC_ZOOM_COMBO)->lineEdit();
  QWidget* focused = Focus(edit);
  ASSERT_NE(focused, nullptr);  // the box itself: its line edit hands the focus on
  edit->selectAll();
  QTest::keyClicks(focused, "250");
  QTest::keyClick(focused, Qt::Key_Backspace);
  QTest::keyClick(focused, Qt::Key_Home);
  QTest::keyClick(focused, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), QStringLiteral("5"));
  EXPECT_FLOAT_EQ(program->view->zoom, 5.0f);
  QTest::keyClick(focused, Qt::Key_End);
  QTest::keyClicks(focused, "00");
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Delete}) QTest::keyClick(focused, key);
  EXPECT_EQ(edit->text(), QStringLiteral("50"));
  EXPECT_FLOAT_EQ(program->view->zoom, 50.0f);
  EXPECT_EQ(program->State().frames.size(), 1u);
  EXPECT_EQ(program->doc->history.index, 1);
}

// In the middle of drawing a frame every editing command is ignored,
// whatever its key: the drag goes on drawing its own frame, which alone is
// recorded at the release, and nothing else changes.
TEST_F(Keys, EditingCommandsInTheMiddleOfADragAreIgnored) {
  Start();
  const BlurFrame first = program->State().frames.front();
  auto* data = new QMimeData;
  data->setImageData(view_testing::Pattern(5, 7));
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(WaitFor([&] { return Paste()->isEnabled(); }));
  const size_t entries = program->doc->history.entries.size();
  const int32_t side = program->State().blurInside;

  QWidget* port = program->view->viewport();
  const QPoint centre = port->rect().center();
  QTest::mousePress(port, Qt::LeftButton, {}, centre + QPoint(-18, 9));
  QTest::mouseMove(port, centre + QPoint(-15, 11));
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  const Key keys[] = {{Qt::Key_Delete, Qt::NoModifier},     {Qt::Key_Z, Qt::ControlModifier},
                      {Qt::Key_Backspace, Qt::AltModifier}, {Qt::Key_Y, Qt::ControlModifier},
                      {Qt::Key_V, Qt::ControlModifier},     {Qt::Key_Insert, Qt::ShiftModifier},
                      {Qt::Key_N, Qt::ControlModifier},     {Qt::Key_O, Qt::ControlModifier}};
  const auto log = RunWithDialogs(
      [&] {
        for (const Key& key : keys) QTest::keyClick(QApplication::focusWidget(), key.key, key.mods);
        for (int id : {ID_DELETE_ALL_FRAMES, ID_BLUR_OUTSIDE, ID_MODE_ELLIPSE, ID_EDIT_UNDO}) {
          EXPECT_FALSE(program->frame->Commands()->Execute(id)) << id;
        }
      },
      {"No"}, [](QFileDialog* dlg) { dlg->reject(); });
  EXPECT_TRUE(log.messages.isEmpty());
  EXPECT_EQ(log.fileDialogs, 0);
  // Looking still works: the zoom commands are not edits.
  EXPECT_TRUE(program->frame->Commands()->MayRun(ID_ZOOM_IN));
  QTest::mouseMove(port, centre + QPoint(-12, 14));
  QTest::mouseRelease(port, Qt::LeftButton, {}, centre + QPoint(-12, 14));

  const CUndoItem& state = program->State();
  ASSERT_EQ(state.frames.size(), 2u);
  EXPECT_EQ(state.frames[0], first);
  EXPECT_EQ(state.frames[1].width, 6);
  EXPECT_EQ(state.frames[1].height, 5);
  EXPECT_EQ(state.frames[1].kind, Rectangle);
  EXPECT_EQ(state.blurInside, side);
  EXPECT_EQ(state.image->width, 40);
  EXPECT_EQ(program->doc->history.entries.size(), entries + 1);
  // After the release the same keys work again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(program->State().frames.size(), 1u);
}

// The paste command learns of clipboard changes with no input event, and
// no update pass asks the clipboard anything.
TEST_F(Keys, PasteFollowsTheClipboardWithoutAskingItOnUpdates) {
  ClearClipboard();
  Start();
  EXPECT_TRUE(WaitFor([&] { return !Paste()->isEnabled(); }));

  auto* data = new CountingMimeData;
  data->setImageData(view_testing::Pattern(5, 7));
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_TRUE(WaitFor([&] { return Paste()->isEnabled(); }));

  data->questions = 0;
  program->frame->Commands()->UpdateCommandUI();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Shift);
  QTest::mouseClick(program->view->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);  // matched against the keys
  QCoreApplication::processEvents();
  EXPECT_EQ(data->questions, 0);
  EXPECT_TRUE(Paste()->isEnabled());

  // The paste itself asks for the list of formats once, then for the data.
  data->formatLists = 0;
  const auto log = RunWithDialogs([&] { program->frame->Commands()->Execute(ID_EDIT_PASTE); }, {"No"});
  EXPECT_EQ(log.messages.size(), 1);
  EXPECT_EQ(program->State().image->width, 5);
  EXPECT_EQ(data->formatLists, 1);

  ClearClipboard();
  EXPECT_TRUE(WaitFor([&] { return !Paste()->isEnabled(); }));
}

TEST_F(Keys, ZoomKeysStepLikeTheArrowsAndCtrl0ShowsActualSize) {
  Start();
  QWidget* view = Focus(program->view);
  QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(program->view->zoom, 100.0f);
  QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(program->view->zoom, 105.0f);
  // As the shortcut map sees Ctrl+Shift+= on a keyboard with "+" above "=".
  QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(program->view->zoom, 110.25f);
  QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_NEAR(program->view->zoom, 105.0f, 1e-3);
  EXPECT_EQ(program->Control<QComboBox>(IDC_ZOOM_COMBO)->currentText().left(5), QStringLiteral("105.0"));
}

TEST_F(Keys, DeleteIsOffWithoutFramesAndCtrlQAsksBeforeClosing) {
  Start();
  CCommandManager* cmds = program->frame->Commands();
  cmds->UpdateCommandUI();
  EXPECT_TRUE(cmds->Action(ID_DELETE_LAST_FRAME)->isEnabled());
  QTest::keyClick(Focus(program->view), Qt::Key_Delete);
  cmds->UpdateCommandUI();
  EXPECT_FALSE(cmds->Action(ID_DELETE_LAST_FRAME)->isEnabled());

  auto log = RunWithDialogs([&] { QTest::keyClick(Focus(program->view), Qt::Key_Q, Qt::ControlModifier); },
                            {"Cancel"});
  EXPECT_EQ(log.messages.size(), 1);
  EXPECT_TRUE(program->frame->isVisible());
  log = RunWithDialogs([&] { QTest::keyClick(Focus(program->view), Qt::Key_Q, Qt::ControlModifier); }, {"No"});
  EXPECT_EQ(log.messages.size(), 1);
  EXPECT_FALSE(program->frame->isVisible());
}

}  // namespace
