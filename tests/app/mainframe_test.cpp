// The main window as the user meets it: menu 128, the accelerators, the tool
// bar with its pictures, tips and prompts, the dialog bar, the status bar,
// the title, and the Open command, all driven on the real frame.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <set>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "resources/dialogs.h"
#include "resources/ids.h"
#include "test_support.h"
#include "view/KelvoView.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace ids;
using testing_support::AcceptFileDialog;
using testing_support::DialogLog;
using testing_support::PatternImage;
using testing_support::RunWithDialogs;
using testing_support::TempDir;

namespace {

// The status bar text expected whenever no menu item or pressed button is showing its prompt. The
// tests read it, like the other Japanese texts here, through QString::fromUtf8.
const char* const kIdle = "レディ";

// Lets events run until `done` holds or two seconds pass; the caller's
// EXPECT then reports what was there at the end.
template <typename F>
void WaitFor(F done) {
  // The condition is tested before each 10 ms wait, so one that already holds costs no time. qWait
  // keeps events running, which is what lets the condition become true at all.
  for (int i = 0; i < 200 && !done(); ++i) QTest::qWait(10);
}

// gtest builds a new fixture object for each test, so each one starts its own program and no
// document state, replaced handler or window size carries over. `frame` and `doc` are borrowed
// from `app` and are not deleted here.
class MainFrameTest : public ::testing::Test {
 protected:
  // A fatal failure in here makes gtest skip the test body, so the tests use `frame` and `doc`
  // without checking them again. TearDown runs even then.
  void SetUp() override {
    ASSERT_TRUE(app.InitInstance());
    frame = app.MainFrame();
    doc = app.Document();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(doc, nullptr);
    // Keys reach window shortcuts only in the active window.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  }
  void TearDown() override { app.ExitInstance(); }

  // The menu, the tool bar and the command manager share one QAction per command, which is why the
  // tests can look up an action here and then ask a menu or the tool bar where it is shown.
  QAction* Action(int id) const { return frame->Commands()->Action(id); }
  QString Status() const { return frame->StatusBar()->currentMessage(); }

  // The names the Open dialog lists in its folder, once its listing settles.
  static std::set<QString> Listed(QFileDialog* dlg, size_t expected) {
    // "listView" is the object name inside Qt's own file dialog. A dialog without such a child
    // yields an empty set, which the caller's comparison with the expected names then reports.
    auto* view = dlg->findChild<QListView*>(QStringLiteral("listView"));
    std::set<QString> names;
    if (!view) return names;
    // The dialog's file model fills in from the event loop, so the whole listing is read again
    // every 50 ms, for at most 100 rounds or 5 seconds. When time runs out the last listing is
    // returned as it stands.
    for (int tries = 0; tries < 100; ++tries) {
      names.clear();
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row) {
        names.insert(view->model()->index(row, 0, root).data().toString());
      }
      // Only the count ends the wait; the caller compares the names. Going from one filter to the
      // next must therefore change the count, as 8 to 11 does in the Open test, or a stale listing
      // would be taken for the new one.
      if (names.size() == expected) break;
      QTest::qWait(50);
    }
    return names;
  }

  // With the program name as the only argument no picture is opened, so the tests start from an
  // empty, untitled document.
  CKelvoApp app{{"velmora"}};
  CMainFrame* frame = nullptr;
  CKelvoDoc* doc = nullptr;
};

// One expected entry of a drop-down menu. The texts hold the "&" mnemonics and dots just as the
// action must have them.
struct Item {
  int id;  // 0: separator
  const char* text;
  const char* key;  // the key shown beside the text
};
struct Popup {
  const char* title;
  std::vector<Item> items;
};

// Items are compared by position, so an added, missing or moved separator fails just as a wrong
// command does. The ids are written as plain numbers and so do not follow a change of the
// constants in ids.h.
TEST_F(MainFrameTest, MenuBarHoldsMenu128ItemByItem) {
  const std::vector<Popup> expected = {
      {"ファイル(&F)",
       {{57601, "開く(&O)...", "Ctrl+O"},
        {57604, "名前を付けて保存(&A)...", "Ctrl+S"},
        {0, "", ""},
        {57665, "アプリケーションの終了(&X)", "Ctrl+Q"}}},
      {"編集(&E)",
       {{57643, "元に戻す(&U)", "Ctrl+Z"},
        {57644, "やり直す(&R)", "Ctrl+Y"},
        {0, "", ""},
        {57634, "コピー(&C)", "Ctrl+C"},
        {57637, "貼り付け(&P)", "Ctrl+V"},
        {0, "", ""},
        {32878, "四角形モード", ""},
        {32879, "楕円モード", ""},
        {0, "", ""},
        {32780, "枠を全部消す(&D)", ""},
        {0, "", ""},
        {32882, "枠の中をぼかす", ""},
        {32884, "枠の外をぼかす", ""},
        {0, "", ""},
        {32940, "ぼかしで隠す(&B)", ""},
        {32941, "モザイクで隠す(&M)", ""},
        {32942, "塗りつぶしで隠す(&F)", ""},
        {32943, "周りの色でうめて隠す(&S)", ""},
        {32944, "塗りつぶしの色(&L)...", ""}}},
      {"検出(&S)",
       {{32910, "顔を探す(&F)", ""},
        {32911, "文字を探す(&T)", ""},
        {32912, "コード（QR・バーコード）を探す(&Q)", ""},
        {0, "", ""},
        {32916, "個人情報を探す(&P)", ""},
        {32913, "すべて探す(&A)", ""},
        {0, "", ""},
        {32915, "隠し具合を確かめる(&C)", ""},
        {0, "", ""},
        {32917, "隠す言葉(&W)...", ""}}},
      {"ヘルプ(&H)", {{32781, "ホームページ(&H)", ""}, {57664, "バージョン情報(&A)...", ""}}},
  };
  const QList<QAction*> bar = frame->menuBar()->actions();
  // The counts are asserted before any indexing, here and for the items below, because the loops
  // run over the expected table and would read past a shorter menu.
  ASSERT_EQ(bar.size(), int(expected.size()));
  for (size_t p = 0; p < expected.size(); ++p) {
    SCOPED_TRACE(expected[p].title);
    QMenu* menu = bar[int(p)]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar[int(p)]->text(), QString::fromUtf8(expected[p].title));
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), int(expected[p].items.size()));
    for (size_t i = 0; i < expected[p].items.size(); ++i) {
      const Item& want = expected[p].items[i];
      SCOPED_TRACE(i);
      if (want.id == 0) {
        EXPECT_TRUE(items[int(i)]->isSeparator());
        continue;
      }
      EXPECT_FALSE(items[int(i)]->isSeparator());
      // The command id travels in the action's data(), which ties a menu item, a tool button or a
      // key back to its command in all these tests.
      EXPECT_EQ(items[int(i)]->data().toInt(), want.id);
      EXPECT_EQ(items[int(i)]->text(), QString::fromUtf8(want.text));
      // shortcut() gives just the first of an action's keys, the one shown in the menu. Copy must
      // thus list Ctrl+C ahead of Ctrl+Insert; the second keys are covered by the accelerator
      // table.
      EXPECT_EQ(items[int(i)]->shortcut(), QKeySequence(QString::fromLatin1(want.key)));
    }
  }
  // New has keys but no menu item.
  for (QAction* popup : bar) {
    for (QAction* item : popup->menu()->actions()) EXPECT_NE(item->data().toInt(), ID_FILE_NEW);
  }
}

// One key combination and the command it must run. A command with several keys has one entry for
// each.
struct Accelerator {
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  int id;
};
// No combination appears twice, but ids do: 57634 is reached by Ctrl+C and by Ctrl+Insert. Ctrl
// with "=" stands beside Ctrl with "+", so zooming in needs no Shift on keyboards that have both
// on one key.
const std::vector<Accelerator> kAccelerators = {
    {Qt::Key_C, Qt::ControlModifier, 57634},      {Qt::Key_Insert, Qt::ControlModifier, 57634},
    {Qt::Key_V, Qt::ControlModifier, 57637},      {Qt::Key_Insert, Qt::ShiftModifier, 57637},
    {Qt::Key_Z, Qt::ControlModifier, 57643},      {Qt::Key_Backspace, Qt::AltModifier, 57643},
    {Qt::Key_Y, Qt::ControlModifier, 57644},      {Qt::Key_N, Qt::ControlModifier, 57600},
    {Qt::Key_O, Qt::ControlModifier, 57601},
    // Additions Linux users reach for.
    {Qt::Key_S, Qt::ControlModifier, 57604},      {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 57604},
    {Qt::Key_Q, Qt::ControlModifier, 57665},      {Qt::Key_Delete, Qt::NoModifier, 32901},
    {Qt::Key_Plus, Qt::ControlModifier, 32902},   {Qt::Key_Equal, Qt::ControlModifier, 32902},
    {Qt::Key_Minus, Qt::ControlModifier, 32903},  {Qt::Key_0, Qt::ControlModifier, 32904},
};

// Looks at how the keys are registered, without pressing any; the next test does the pressing. All
// keys of an action count here, not just the one its menu item shows.
TEST_F(MainFrameTest, EachAcceleratorBelongsToItsCommandAlone) {
  for (const Accelerator& acc : kAccelerators) {
    const QKeySequence key(acc.mods | acc.key);
    SCOPED_TRACE(key.toString().toStdString());
    int owners = 0;
    // The frame's own action list is searched because a window shortcut works through the widget
    // its action is added to. An action known to a menu alone would not be counted.
    for (QAction* action : frame->actions()) {
      if (action->shortcuts().contains(key)) {
        ++owners;
        EXPECT_EQ(action->data().toInt(), acc.id);
        // With the window context a key works whichever child widget has the focus, as long as the
        // window is active.
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
      }
    }
    // Two owners would make the key ambiguous, and Qt then runs neither.
    EXPECT_EQ(owners, 1);
  }
}

TEST_F(MainFrameTest, PressedKeysRunTheirCommands) {
  // The edit commands' own handlers belong to the view and the clipboard
  // code; here each is replaced by a recorder so that the key's road to
  // its command is what is tested.
  std::vector<int> ran;
  CCommandManager* cmds = frame->Commands();
  // These are the ids of the accelerator table other than New and Open.
  for (int id : {57634, 57637, 57643, 57644, 57604, 57665, 32901, 32902, 32903, 32904}) {
    cmds->OnCommand(id, [&ran, id] { ran.push_back(id); });
    // Qt does not fire the shortcut of a disabled action, and without a picture commands such as
    // Save As and Copy are off. Forcing them on lets their keys through.
    cmds->OnUpdateCommandUI(id, [](CCmdUI& ui) { ui.Enable(true); });
  }
  for (const Accelerator& acc : kAccelerators) {
    // New and Open keep their real handlers, and Open would bring up a file dialog. Both are
    // driven by Ctrl+N and Ctrl+O in tests of their own.
    if (acc.id == ID_FILE_NEW || acc.id == ID_FILE_OPEN) continue;
    SCOPED_TRACE(QKeySequence(acc.mods | acc.key).toString().toStdString());
    ran.clear();
    QTest::keyClick(frame, acc.key, acc.mods);
    // Comparing the whole list also catches a command that runs twice for one key press, or a
    // second command that runs beside it.
    EXPECT_EQ(ran, std::vector<int>{acc.id});
  }
}

TEST_F(MainFrameTest, CtrlNStartsANewUntitledDocumentAfterTheSaveQuestion) {
  TempDir dir;
  // The document merely gets a path; no photo.png is written. A name and the modified flag are all
  // that the title and the save question need here.
  doc->SetPathName(dir.file("photo.png"), false);
  doc->SetModifiedFlag(true);
  // Giving the document its own title again brings the window text up to date with the new path
  // and flag before it is read.
  doc->SetTitle(doc->GetTitle());
  ASSERT_EQ(frame->windowTitle(), QString::fromUtf8("photo.png * - Velmora"));

  // "No" answers the save question, so the changes are dropped and the new document goes ahead
  // without a file dialog.
  const DialogLog log = RunWithDialogs([&] { QTest::keyClick(frame, Qt::Key_N, Qt::ControlModifier); },
                                       {"No"});
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.icons.value(0), "question");
  EXPECT_EQ(doc->GetPathName(), QString());
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("無題 - Velmora"));
}

// The steps build on one another within one document. The untitled step has to come first, since a
// later step can replace the path but none takes it away.
TEST_F(MainFrameTest, TitleFollowsTheDocumentAndIsSetOnlyWhenItChanges) {
  TempDir dir;
  EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("無題 - Velmora"));

  struct Step {
    const char* file;  // nullptr: untitled
    bool modified;
    const char* title;
  };
  const Step steps[] = {
      {nullptr, true, "無題 * - Velmora"},
      {"photo.jpg", true, "photo.jpg * - Velmora"},
      {"photo.jpg", false, "photo.jpg - Velmora"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.title);
    if (step.file) doc->SetPathName(dir.file(QString::fromUtf8(step.file)), false);
    doc->SetModifiedFlag(step.modified);
    doc->SetTitle(doc->GetTitle());
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(step.title));
    // The same state again leaves the window text alone.
    const int changes = frame->TitleChanges();
    // The title is requested twice more, through the document and straight from the frame. An
    // unchanged counter shows that the frame compares the text first and leaves the window alone
    // when it is equal.
    doc->SetTitle(doc->GetTitle());
    frame->OnUpdateFrameTitle(true);
    EXPECT_EQ(frame->TitleChanges(), changes);
  }
}

// One expected tool button. The tip pops up beside the button, while the prompt is the longer text
// for the status bar.
struct Button {
  int id;  // 0: separator
  const char* tip;
  const char* prompt;
};
// Listed in the order of the bar from left to right, separators included, since the test matches
// by position.
const std::vector<Button> kToolBar = {
    {57601, "開く", "既存のファイルを開く"},
    {57604, "名前をつけて保存", "作業中のファイルを新しい名前で保存"},
    {0, "", ""},
    {57643, "元に戻す", "直前に行った動作を元に戻す"},
    {57644, "やり直す", "取り消した操作をやり直す"},
    {0, "", ""},
    {57634, "コピー", "選択範囲をコピーしてクリップボードに保存"},
    {57637, "貼り付け", "クリップボードの内容を挿入"},
    {0, "", ""},
    {32878, "四角形モード", "四角形の枠を作ります"},
    {32879, "楕円モード", "楕円の枠を作ります"},
    {0, "", ""},
    {32882, "枠の中をぼかす", "枠の中をぼかします"},
    {32884, "枠の外をぼかす", "枠の外をぼかします"},
    {0, "", ""},
    // The hints tell which styles are safe for text.
    {32940, "ぼかしで隠す", "枠で選んだ所をぼかして隠します。文字は読み戻されることがあります"},
    {32941, "モザイクで隠す", "枠で選んだ所をモザイクで隠します。文字は読み戻されることがあります"},
    {32942, "塗りつぶしで隠す", "枠で選んだ所を塗りつぶしの色で隠します。元の内容は残りません"},
    {32943, "周りの色でうめて隠す", "枠で選んだ所を周りの色でうめて隠します。元の内容は残りません"},
    {0, "", ""},
    {32916, "個人情報を探す", "メールアドレス、電話番号、カード番号などの個人情報を探して、その文字だけを枠で囲みます"},
    {32913, "すべて探す", "顔、文字、コードを探して枠で囲みます"},
};

// Checks each button through the widget the bar made for the action, so that what is tested is
// what the user sees and not just the action's properties.
TEST_F(MainFrameTest, ToolBarButtonsInOrderWithTipsPromptsAndPictures) {
  QToolBar* bar = frame->ToolBar();
  EXPECT_EQ(GetDlgCtrlID(bar), AFX_IDW_TOOLBAR);
  EXPECT_EQ(bar->iconSize(), QSize(16, 15));
  const QList<QAction*> actions = bar->actions();
  ASSERT_EQ(actions.size(), int(kToolBar.size()));
  std::vector<QImage> pictures;
  for (size_t i = 0; i < kToolBar.size(); ++i) {
    const Button& want = kToolBar[i];
    SCOPED_TRACE(i);
    QAction* action = actions[int(i)];
    if (want.id == 0) {
      EXPECT_TRUE(action->isSeparator());
      continue;
    }
    ASSERT_FALSE(action->isSeparator());
    EXPECT_EQ(action->data().toInt(), want.id);
    EXPECT_EQ(action->statusTip(), QString::fromUtf8(want.prompt));
    // The tip the user sees is the button's, asked for as a hover does.
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->autoRaise());  // flat
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(want.tip));
    // One picture for plain displays and one twice as large for scaled ones,
    // each with something drawn in it and none the same as another's.
    const QIcon icon = action->icon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 15)));
    EXPECT_TRUE(sizes.contains(QSize(32, 30)));
    // The second argument is the device pixel ratio: the same 16 × 15 request gives 16 × 15 pixels
    // at ratio 1 and 32 × 30 at ratio 2. A missing large picture would show up as a wrong size
    // here.
    const QImage small = icon.pixmap(QSize(16, 15), 1.0).toImage();
    const QImage large = icon.pixmap(QSize(16, 15), 2.0).toImage();
    EXPECT_EQ(small.size(), QSize(16, 15));
    EXPECT_EQ(large.size(), QSize(32, 30));
    int opaque = 0;
    for (int y = 0; y < small.height(); ++y)
      for (int x = 0; x < small.width(); ++x) opaque += qAlpha(small.pixel(x, y)) > 128;
    // A picture has 16 × 15 = 240 pixels; more than 20 must be at least half opaque, so an empty
    // or almost empty one fails.
    EXPECT_GT(opaque, 20);
    // Each picture is compared with all those before it, which by the end of the loop covers every
    // pair.
    for (const QImage& other : pictures) EXPECT_NE(small, other);
    pictures.push_back(small);
  }
}

TEST_F(MainFrameTest, ToolBarTipShowsOnHover) {
  QToolBar* bar = frame->ToolBar();
  QWidget* button = bar->widgetForAction(Action(ID_FILE_OPEN));
  ASSERT_NE(button, nullptr);
  const QPoint centre = button->rect().center();
  // The event is sent straight to the button, so the test depends neither on the hover delay nor
  // on where the real pointer is.
  QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
  QApplication::sendEvent(button, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::fromUtf8("開く"));
  // Qt keeps one tip for the whole program, so it is put away before another test can meet it.
  QToolTip::hideText();
}

TEST_F(MainFrameTest, StatusBarShowsAMenuItemsPromptWhileItIsHighlighted) {
  EXPECT_EQ(Status(), QString::fromUtf8(kIdle));
  EXPECT_TRUE(frame->StatusBar()->findChildren<QLabel*>().size() <= 1);  // no key indicators
  struct Hover {
    // The position of the menu in the menu bar, from 0: File is 0 and Help is 3.
    int menu;
    int id;
    const char* prompt;
  };
  const Hover hovers[] = {
      {0, 57601, "既存のファイルを開く"},
      {0, 57665, "アプリケーションを終了し、ファイルの保存を指示"},
      {3, 32781, "Velmoraのホームページを表示します。"},
      {3, 57664, "プログラム情報、バージョン、著作権を表示"},
  };
  for (const Hover& h : hovers) {
    SCOPED_TRACE(h.id);
    QMenu* menu = frame->menuBar()->actions()[h.menu]->menu();
    // popup() returns at once, unlike exec(), so the test can go on to move the mouse over the
    // open menu.
    menu->popup(frame->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Moving the pointer onto the item's centre highlights it, and the highlight is what sends the
    // prompt to the status bar.
    QTest::mouseMove(menu, menu->actionGeometry(Action(h.id)).center());
    WaitFor([&] { return Status() == QString::fromUtf8(h.prompt); });
    EXPECT_EQ(Status(), QString::fromUtf8(h.prompt));
    menu->hide();
    // The idle text must come back when the menu closes. It also gives the next round a clean
    // start, so a prompt left from this one cannot be mistaken for the new one.
    WaitFor([&] { return Status() == QString::fromUtf8(kIdle); });
    EXPECT_EQ(Status(), QString::fromUtf8(kIdle));
  }
}

TEST_F(MainFrameTest, ToolBarButtonPromptsOnlyWhileHeldDown) {
  auto* button = qobject_cast<QToolButton*>(frame->ToolBar()->widgetForAction(Action(ID_FILE_OPEN)));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  const QPoint centre = button->rect().center();
  // The bar has no fly-by prompts: hovering leaves the idle message.
  QTest::mouseMove(button, centre);
  // The enter event is made by hand with the position in the button, in the window and on the
  // screen, so that the hover reaches the button even if the simulated move brings none.
  QEnterEvent enter(centre, button->mapTo(frame, centre), button->mapToGlobal(centre));
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(Status(), QString::fromUtf8(kIdle));

  QTest::mousePress(button, Qt::LeftButton, {}, centre);
  EXPECT_EQ(Status(), QString::fromUtf8("既存のファイルを開く"));
  QString duringCommand;
  // The release runs the Open command, whose dialog blocks until it is closed. The callback
  // therefore reads the status bar while the command is still running, and must reject the dialog
  // for the release to return.
  const DialogLog log = RunWithDialogs([&] { QTest::mouseRelease(button, Qt::LeftButton, {}, centre); }, {},
                                       [&](QFileDialog* dlg) {
                                         duringCommand = Status();
                                         dlg->reject();
                                       });
  // One file dialog proves that the callback ran and that `duringCommand` was really read.
  EXPECT_EQ(log.fileDialogs, 1);
  EXPECT_EQ(duringCommand, QString::fromUtf8(kIdle));
  EXPECT_EQ(Status(), QString::fromUtf8(kIdle));
}

TEST_F(MainFrameTest, CommandsNeedingAPictureAreDisabledWithoutOne) {
  // Runs the update pass at once, so the states checked below do not depend on whether an idle
  // update has happened yet.
  frame->Commands()->UpdateCommandUI();
  for (int id : {57600, 57601, 57664, 57665, 32781}) EXPECT_TRUE(Action(id)->isEnabled()) << id;
  // Save As, undo, redo, copy, the two frame shapes, delete all frames and the two blur sides are
  // off without a picture. Paste is in neither list, because its state follows the clipboard.
  for (int id : {57604, 57643, 57644, 57634, 32878, 32879, 32780, 32882, 32884}) {
    EXPECT_FALSE(Action(id)->isEnabled()) << id;
  }
}

// Does without the fixture, which starts the program with no file; here the picture has to be on
// the command line from the start.
TEST(MainFrameStart, PictureCommandsAreEnabledOnceTheWindowIsUpWithAPicture) {
  // No key or click comes between the start with a picture and the first
  // look at the tool bar: its buttons must be right without one.
  TempDir dir;
  ASSERT_TRUE(PatternImage(60, 40).save(dir.file("start.png")));
  CKelvoApp app({"velmora", dir.file("start.png")});
  ASSERT_TRUE(app.InitInstance());
  QAction* saveAs = app.MainFrame()->Commands()->Action(ID_FILE_SAVE_AS);
  // Only lets events run. Calling UpdateCommandUI here would set the buttons itself and hide a
  // start that forgets to.
  WaitFor([&] { return saveAs->isEnabled(); });
  EXPECT_TRUE(saveAs->isEnabled());
  EXPECT_EQ(app.MainFrame()->windowTitle(), QString::fromUtf8("start.png - Velmora"));
  app.ExitInstance();
}

// One control of the dialog bar as the template places it, in dialog units and not pixels.
struct Control {
  int id;            // -1: a label, found by its text
  const char* text;  // label text or button text
  int x, y, w, h;    // dialog units
};

TEST_F(MainFrameTest, DialogBarControlsSitAtTheirDialogUnits) {
  QWidget* bar = frame->DialogBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetDlgCtrlID(bar), IDD_DIALOGBAR);
  const Control controls[] = {
      {-1, "表示", 4, 4, 17, 8},      {32772, "", 25, 2, 48, 14},  // the box, without its list
      {32773, "", 73, 2, 11, 14},     {-1, "%", 88, 4, 8, 8},
      {-1, "ぼかし度", 116, 4, 28, 8}, {32889, "", 151, 2, 25, 14},
      {32891, "変更", 181, 1, 36, 14},
  };
  // The units come from the bar's own font, so the expected pixels follow whatever font the
  // machine has.
  const DialogUnits du(bar->font());
  // As tall as the template; as wide as the window, clipping what is past
  // its edge.
  EXPECT_EQ(bar->height(), du.y(16));
  EXPECT_GE(bar->width(), du.x(308));
  // Starting at -1 lets the first control pass the left-to-right check at any position inside the
  // bar.
  int previousRight = -1;
  for (const Control& c : controls) {
    SCOPED_TRACE(c.x);
    QWidget* w = nullptr;
    if (c.id == -1) {
      for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(c.text)) w = label;
      }
      ASSERT_NE(w, nullptr) << c.text;
      // The Japanese text fits the cell the template gives it.
      EXPECT_LE(w->sizeHint().width(), w->width()) << c.text;
    } else {
      w = GetDlgItem(bar, c.id);
      ASSERT_NE(w, nullptr) << c.id;
    }
    EXPECT_EQ(w->geometry(), QRect(du.x(c.x), du.y(c.y), du.x(c.w), du.y(c.h)));
    // right() is x + width - 1. The zoom box ends at unit 25 + 48 = 73, where the next control
    // begins, so the check leaves one pixel of room in case the parts round differently from their
    // sum.
    EXPECT_GE(w->x(), previousRight);  // left to right, no overlap
    previousRight = w->geometry().right();
    EXPECT_TRUE(w->isVisible());
  }
  auto* combo = GetDlgItemAs<QComboBox>(bar, IDC_ZOOM_COMBO);
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEditable());
  auto* level = GetDlgItemAs<QLineEdit>(bar, IDC_BLUR_LEVEL_EDIT);
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->isReadOnly());
  auto* change = GetDlgItemAs<QPushButton>(bar, IDC_CHANGE_BLUR_LEVEL);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->text(), QString::fromUtf8("変更"));
}

TEST(DialogTemplate, LayoutFollowsTheFont) {
  // The same template built in a font twice as large lands about twice as
  // far and twice as large (hinting keeps glyph widths from scaling exactly).
  QWidget small, large;
  QFont font = QApplication::font();
  // Pixel sizes make the second font exactly twice the first, whatever the resolution of the
  // screen.
  font.setPixelSize(12);
  small.setFont(font);
  font.setPixelSize(24);
  large.setFont(font);
  // The font has to be set before this call, because the controls are placed while they are built.
  const QSize smallSize = BuildDialogControls(DialogBarTemplate(), &small);
  const QSize largeSize = BuildDialogControls(DialogBarTemplate(), &large);
  // The allowance is 12 % of the larger layout. For a small width of 400, a large one of 750
  // passes (50 off, 90 allowed) and one of 700 fails (100 off, 84 allowed).
  EXPECT_NEAR(largeSize.width(), 2 * smallSize.width(), 0.12 * largeSize.width());
  EXPECT_NEAR(largeSize.height(), 2 * smallSize.height(), 0.12 * largeSize.height());
  QWidget* smallButton = GetDlgItem(&small, IDC_CHANGE_BLUR_LEVEL);
  QWidget* largeButton = GetDlgItem(&large, IDC_CHANGE_BLUR_LEVEL);
  ASSERT_TRUE(smallButton && largeButton);
  EXPECT_NEAR(largeButton->x(), 2 * smallButton->x(), 0.12 * largeButton->x());
  EXPECT_NEAR(largeButton->width(), 2 * smallButton->width(), 0.12 * largeButton->width());
}

TEST_F(MainFrameTest, BarsKeepTheirPlacesWhenTheWindowIsResized) {
  QToolBar* tools = frame->ToolBar();
  // The dialog bar's parent is measured, since the position of the bar itself is relative to that
  // parent and could not be compared with the other bars.
  QWidget* dialogBar = frame->DialogBar()->parentWidget();
  QWidget* view = app.View();
  QStatusBar* status = frame->StatusBar();
  EXPECT_EQ(frame->toolBarArea(tools), Qt::TopToolBarArea);
  EXPECT_FALSE(tools->isMovable());
  EXPECT_FALSE(tools->isFloatable());
  // By default QMainWindow offers a context menu that can hide tool bars; a null menu means there
  // is none.
  EXPECT_EQ(frame->createPopupMenu(), nullptr);  // no menu to hide a bar
  // The window first shrinks and then grows, so bars that fail to follow in either direction are
  // caught.
  for (const QSize size : {QSize(900, 700), QSize(520, 320), QSize(1200, 850)}) {
    SCOPED_TRACE(size.width());
    frame->resize(size);
    // The layout follows the resize through events, so wait until the status bar reaches the last
    // pixel row: for a height of 700 its bottom is 699.
    WaitFor([&] { return status->geometry().bottom() == size.height() - 1; });
    ASSERT_EQ(frame->size(), size);
    EXPECT_EQ(status->geometry().bottom(), frame->height() - 1);
    const int menuBottom = frame->menuBar()->geometry().bottom();
    EXPECT_EQ(tools->y(), menuBottom + 1);
    EXPECT_GT(dialogBar->y(), tools->geometry().bottom() - 1);
    EXPECT_GE(view->y(), dialogBar->geometry().bottom());
    EXPECT_LE(view->geometry().bottom(), status->y());
    EXPECT_EQ(view->width(), frame->width());
    // The view takes all that the bars leave.
    EXPECT_LE(status->y() - dialogBar->geometry().bottom() - view->height(), 4);
  }
}

TEST_F(MainFrameTest, OpenOffersImagesThenAllFiles) {
  TempDir dir;
  // There is one name for each pattern of the image filter. The files stay empty, because the
  // filter goes by the name alone.
  const QStringList images = {"a.png", "b.jpg", "c.jpeg", "d.gif", "e.bmp", "f.tif", "g.tiff", "h.exif"};
  // These must be missing from the image listing: photo.webp is a picture whose suffix is not in
  // the filter, and a.png.bak has .png in the middle but not at the end.
  const QStringList others = {"notes.txt", "photo.webp", "a.png.bak"};
  for (const QString& name : images + others) {
    QFile file(dir.file(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QStringList shown;
  std::set<QString> imageListing, allListing;
  const DialogLog log = RunWithDialogs([&] { QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier); }, {},
                                       [&](QFileDialog* dlg) {
                                         // Reads the box of file types as the user sees it, again
                                         // by the object name inside Qt's own dialog.
                                         auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                                         if (types) {
                                           for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
                                         }
                                         dlg->setDirectory(dir.path());
                                         imageListing = Listed(dlg, images.size());
                                         // value(1) is the second filter; if there were none it
                                         // would give an empty string instead of reading past the
                                         // list.
                                         dlg->selectNameFilter(dlg->nameFilters().value(1));
                                         allListing = Listed(dlg, images.size() + others.size());
                                         // Closing the dialog is what lets the Ctrl+O key press
                                         // return.
                                         dlg->reject();
                                       });
  ASSERT_EQ(log.fileDialogs, 1);
  EXPECT_EQ(shown, QStringList({QString::fromUtf8(
                                    "画像ファイル(*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.tif;*.tiff;*.exif)"),
                                QString::fromUtf8("すべてのファイル(*.*)")}));
  EXPECT_EQ(imageListing, std::set<QString>(images.begin(), images.end()));
  QStringList all = images + others;
  EXPECT_EQ(allListing, std::set<QString>(all.begin(), all.end()));
  // Cancelled: the document is as it was.
  EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("無題 - Velmora"));
}

TEST_F(MainFrameTest, OpenAsksToSaveChangesAfterThePickAndCancelKeepsEverything) {
  TempDir dir;
  const QString picture = dir.file("pic.png");
  ASSERT_TRUE(PatternImage(40, 30).save(picture));
  // This file is never created; it only serves as the path that must survive the cancelled Open.
  const QString earlier = dir.file("earlier.png");
  doc->SetPathName(earlier, false);
  doc->SetModifiedFlag(true);
  doc->SetTitle(doc->GetTitle());
  const auto pick = [&](QFileDialog* dlg) { AcceptFileDialog(dlg, picture); };

  DialogLog log = RunWithDialogs([&] { QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier); },
                                 {"Cancel"}, pick);
  // This count proves the order: had the save question come before the file dialog, the "Cancel"
  // would have stopped the command and no dialog would have been logged.
  EXPECT_EQ(log.fileDialogs, 1);
  ASSERT_EQ(log.messages.size(), 1);
  EXPECT_EQ(log.icons.value(0), "question");
  EXPECT_TRUE(doc->IsModified());
  // Both paths are cleaned so that a different spelling of the same path does not count as a
  // change.
  EXPECT_EQ(QDir::cleanPath(doc->GetPathName()), QDir::cleanPath(earlier));
  EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("earlier.png * - Velmora"));

  // The offscreen platform has no window manager to hand activation back
  // once the dialogs are gone.
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  // The same pick again, now with "No": the changes are dropped, and the picture's path and name
  // replace the earlier ones with no modified mark.
  log = RunWithDialogs([&] { QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier); }, {"No"}, pick);
  EXPECT_EQ(log.fileDialogs, 1);
  EXPECT_EQ(log.messages.size(), 1);
  EXPECT_EQ(QDir::cleanPath(doc->GetPathName()), QDir::cleanPath(picture));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("pic.png - Velmora"));
}

}  // namespace
