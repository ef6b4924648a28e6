// Paste and drop in the whole program: the clipboard is the real one, drags
// are real drag events sent to the real view, and the save question is the
// real message box.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

#include "../view/view_fixture.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "transfer_support.h"

namespace {

using namespace ids;
using testing_support::RunWithDialogs;
using transfer_testing::DibOf;
using transfer_testing::Encode;
using transfer_testing::PatternImage;
using transfer_testing::Rgb32;
using view_testing::Program;

// The whole text is compared, file name included, so it fits a document that came from
// picture.png. A pasted picture is untitled and would not match it.
const QString kQuestion = QString::fromUtf8("picture.pngへの変更をファイルに保存しますか？");

// Holds the program and the helpers for paste tests. A test calls Start or StartEdited first,
// because `program` is null until then and the other helpers that reach into it use it unchecked.
// It then fills the clipboard, runs the paste command and compares the document's current history
// state.
class PasteDrop : public ::testing::Test {
 protected:
  // The clipboard outlives a single test. Left filled, it would break a test that begins by
  // expecting nothing to paste. `program` is still alive here; it is destroyed with the fixture
  // afterwards.
  void TearDown() override { QGuiApplication::clipboard()->clear(); }

  // The program with a picture, edited so that closing it would ask.
  void StartEdited() {
    program = std::make_unique<Program>(PatternImage(40, 30));
    // A failed ASSERT in a helper returns from the helper alone, so the calling test would carry
    // on after the reported failure.
    ASSERT_TRUE(program->ok);
    ASSERT_TRUE(Commands()->Execute(ID_BLUR_OUTSIDE));
    // Guards the tests that count on the save question: an unmodified document would give nothing
    // to ask about, and their expected messages would fail for the wrong reason.
    ASSERT_TRUE(program->doc->IsModified());
  }
  void Start(const QImage& picture = QImage()) {
    program = std::make_unique<Program>(picture);
    ASSERT_TRUE(program->ok);
  }
  CCommandManager* Commands() const { return program->frame->Commands(); }
  bool PasteEnabled() const {
    // The action holds the state of its last update, so it is refreshed before being read.
    Commands()->UpdateCommandUI();
    return Commands()->Action(ID_EDIT_PASTE)->isEnabled();
  }
  QImage Picture() const {
    const auto& state = program->doc->history.current;
    // An empty document, whether it has no state or a state without an image, gives a null
    // picture, which a comparison can report instead of crashing.
    return state && state->image ? state->image->bitmap : QImage();
  }
  int Entries() const { return int(program->doc->history.entries.size()); }
  QString Title() const { return program->frame->windowTitle(); }
  static void SetClipboard(const std::function<void(QMimeData&)>& fill) {
    // The clipboard takes ownership in setMimeData, so the object is made with new and not deleted
    // here. It is filled before it is handed over.
    auto* data = new QMimeData;
    fill(*data);
    QGuiApplication::clipboard()->setMimeData(data);
    // The paste command looks at a new clipboard once the loop turns.
    QCoreApplication::processEvents();
  }

  std::unique_ptr<Program> program;
};

TEST_F(PasteDrop, PastedPictureIsAnUntitledModifiedDocumentWithOneEntry) {
  Start();
  EXPECT_FALSE(PasteEnabled());  // nothing on the clipboard yet
  const QImage pasted = PatternImage(33, 21);
  SetClipboard([&](QMimeData& d) { d.setImageData(pasted); });
  ASSERT_TRUE(PasteEnabled());
  // No answers are given because no box is expected; the log then proves that none appeared.
  const auto log = RunWithDialogs([&] { EXPECT_TRUE(Commands()->Execute(ID_EDIT_PASTE)); });
  EXPECT_TRUE(log.messages.isEmpty());  // nothing to save in an empty document
  EXPECT_EQ(Picture(), Rgb32(pasted));
  EXPECT_EQ(Title(), QString::fromUtf8("無題 * - Velmora"));
  EXPECT_EQ(Entries(), 1);
  EXPECT_TRUE(program->doc->GetPathName().isEmpty());
  // The view fitted and centred it: the first entry carries level 20.
  EXPECT_EQ(program->State().blurLevel, 20);
}

TEST_F(PasteDrop, PasteKeysReachTheDocumentsCommand) {
  Start(PatternImage(20, 20));
  const QImage pasted = PatternImage(17, 9);
  program->frame->activateWindow();
  // Shortcuts are handled for the active window, so the keys are sent after the activation has
  // really taken place.
  ASSERT_TRUE(QTest::qWaitForWindowActive(program->frame));
  struct Case {
    QKeyCombination key;
    QImage picture;
  } const cases[] = {{Qt::CTRL | Qt::Key_V, pasted}, {Qt::SHIFT | Qt::Key_Insert, pasted.mirrored()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    SetClipboard([&](QMimeData& d) { d.setImageData(c.picture); });
    // The previous paste left a modified document: answer No to go on.
    RunWithDialogs([&] { QTest::keyClick(program->frame, c.key.key(), c.key.keyboardModifiers()); }, {"No"});
    EXPECT_EQ(Picture(), Rgb32(c.picture));
  }
}

TEST_F(PasteDrop, SaveQuestionDecidesWhetherThePasteReplaces) {
  StartEdited();
  const QImage before = Picture();
  // Holding this pointer keeps the old state alive, so no new state can be given the same address.
  // Comparing it later shows that the very same object is current, not an equal copy.
  const auto state = program->doc->history.current;
  const int entries = Entries();
  const QString title = Title();
  SetClipboard([](QMimeData& d) { d.setImageData(PatternImage(8, 8)); });

  auto log = RunWithDialogs([&] { Commands()->Execute(ID_EDIT_PASTE); }, {"Cancel"});
  EXPECT_EQ(log.messages, QStringList{kQuestion});
  EXPECT_EQ(program->doc->history.current, state);
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(Title(), title);
  // StartEdited blurred the outside, which sets blurInside to 0; the value still being there shows
  // that the edit survived the Cancel.
  EXPECT_EQ(program->State().blurInside, 0);

  // The clipboard is not filled again: a cancelled paste must leave it usable for the next try.
  log = RunWithDialogs([&] { Commands()->Execute(ID_EDIT_PASTE); }, {"No"});
  EXPECT_EQ(log.messages, QStringList{kQuestion});
  EXPECT_EQ(Picture(), Rgb32(PatternImage(8, 8)));
  // Replacing the picture starts the history over, so the earlier edit cannot be undone back into
  // the pasted document.
  EXPECT_EQ(Entries(), 1);
}

// Nothing is pasted and nothing is asked, but the status bar says why.
TEST_F(PasteDrop, UnimportableClipboardPastesNothingAndSaysWhy) {
  StartEdited();
  const auto state = program->doc->history.current;
  const auto file = [this](const char* name, const QByteArray& bytes) {
    QFile f(program->dir.file(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QUrl::fromLocalFile(f.fileName());
  };
  // 20000 x 20000, 400 megapixels, in a few kilobytes.
  QImage huge(20000, 20000, QImage::Format_Mono);
  huge.fill(0);
  const QByteArray hugePng = Encode(huge, "png");
  huge = QImage();
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> fill;
    bool enabled;
    QString message;
  };
  const QString workingFolder = QDir::currentPath();
  const Case cases[] = {
      // Not offered: the command does not run.
      {"text", [](QMimeData& d) { d.setText("words"); }, false, QString::fromUtf8("レディ")},
      // Offered, because a file list is there; fails on the count.
      {"two image files",
       [&](QMimeData& d) {
         d.setUrls({file("a.png", Encode(PatternImage(4, 4), "png")), file("b.png", Encode(PatternImage(5, 5), "png"))});
       },
       true, QString::fromUtf8("貼り付けられるのは1つのファイルだけです。")},
      {"a .svg file", [&](QMimeData& d) { d.setUrls({file("c.svg", "<svg/>")}); }, true,
       QString::fromUtf8("c.svg は貼り付けられる画像ファイルではありません。")},
      // Remote addresses are never fetched, whatever the file's name says.
      {"a PNG on the web", [](QMimeData& d) { d.setData("text/uri-list", "https://example.com/a.png\r\n"); }, true,
       QString::fromUtf8("貼り付けられるのはこのコンピューターのファイルだけです。")},
      {"a PNG behind sftp", [](QMimeData& d) { d.setData("text/uri-list", "sftp://host/home/u/a.png\r\n"); }, true,
       QString::fromUtf8("貼り付けられるのはこのコンピューターのファイルだけです。")},
      {"a PNG on a Windows share", [](QMimeData& d) { d.setData("text/uri-list", "smb://server/share/a.png\r\n"); },
       true, QString::fromUtf8("貼り付けられるのはこのコンピューターのファイルだけです。")},
      {"a PNG of another machine", [](QMimeData& d) { d.setData("text/uri-list", "file://elsewhere.invalid/a.png\r\n"); },
       true, QString::fromUtf8("貼り付けられるのはこのコンピューターのファイルだけです。")},
      // Resolved against the working folder it might find some other file.
      {"a relative file address",
       [&](QMimeData& d) {
         file("rel.png", Encode(PatternImage(4, 4), "png"));
         QDir::setCurrent(program->dir.path());
         d.setData("text/uri-list", "file:rel.png\r\n");
       },
       true, QString::fromUtf8("クリップボードの画像を読み込めません。")},
      {"a text file", [&](QMimeData& d) { d.setUrls({file("notes.txt", "words")}); }, true,
       QString::fromUtf8("notes.txt は貼り付けられる画像ファイルではありません。")},
      {"undecodable DIB", [](QMimeData& d) { d.setData("image/bmp", QByteArray(60, '\x01')); }, true,
       QString::fromUtf8("クリップボードの画像を読み込めません。")},
      {"a PNG of 400 megapixels", [&](QMimeData& d) { d.setData("image/png", hugePng); }, true,
       QString::fromUtf8("画像が大きすぎるため貼り付けられません。")},
      {"an image file of 400 megapixels", [&](QMimeData& d) { d.setUrls({file("huge.png", hugePng)}); }, true,
       QString::fromUtf8("画像が大きすぎるため貼り付けられません。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetClipboard(c.fill);
    EXPECT_EQ(PasteEnabled(), c.enabled);
    program->frame->statusBar()->clearMessage();
    const auto log = RunWithDialogs([&] { Commands()->Execute(ID_EDIT_PASTE); });
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_EQ(program->doc->history.current, state);
    EXPECT_EQ(program->frame->statusBar()->currentMessage(), c.message);
  }
  QDir::setCurrent(workingFolder);
}

// A picture cut short opens, and the status bar says it is incomplete,
// whether it came through Open (or the command line), a paste or a drop.
TEST_F(PasteDrop, ACutShortPictureOpensWithANote) {
  Start(PatternImage(6, 6));
  const testing_support::TempDir dir;
  // Busy enough that half of the file is well past the JPEG's tables.
  const QImage source = PatternImage(120, 90);
  const QString note = QString::fromUtf8("この画像はデータが途中で切れています。欠けた部分は灰色で表示されます。");
  for (const char* format : {"jpg", "png"}) {
    SCOPED_TRACE(format);
    const QByteArray whole = Encode(source, format);
    const QString path = dir.file(QStringLiteral("cut.") + QLatin1String(format));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole.left(whole.size() / 2));
    file.close();

    program->frame->statusBar()->clearMessage();
    RunWithDialogs([&] { ASSERT_NE(program->app->OpenDocumentFile(path), nullptr); }, {"No"});
    QCoreApplication::processEvents();
    EXPECT_EQ(program->frame->statusBar()->currentMessage(), note);
    EXPECT_EQ(Picture().size(), source.size());

    program->frame->statusBar()->clearMessage();
    SetClipboard([&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(path)}); });
    RunWithDialogs([&] { Commands()->Execute(ID_EDIT_PASTE); }, {"No"});
    QCoreApplication::processEvents();
    EXPECT_EQ(program->frame->statusBar()->currentMessage(), note);
    EXPECT_EQ(Title(), QString::fromUtf8("無題 * - Velmora"));

    program->frame->statusBar()->clearMessage();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(program->view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    RunWithDialogs([&] { QApplication::sendEvent(program->view->viewport(), &drop); }, {"No"});
    QCoreApplication::processEvents();
    EXPECT_EQ(program->frame->statusBar()->currentMessage(), note);

    // A whole file opens without it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole);
    file.close();
    program->frame->statusBar()->clearMessage();
    RunWithDialogs([&] { ASSERT_NE(program->app->OpenDocumentFile(path), nullptr); }, {"No"});
    QCoreApplication::processEvents();
    EXPECT_NE(program->frame->statusBar()->currentMessage(), note);
  }
}

// RFC 8089 lets a file address name its host; file managers write
// "localhost" or the machine's own name, and both are files right here.
TEST_F(PasteDrop, FileAddressesNamingThisMachineArePastedAndDropped) {
  Start(PatternImage(6, 6));
  const testing_support::TempDir dir;  // outlives the programs started below
  const QString file = dir.file("shot 1.png");
  ASSERT_TRUE(PatternImage(9, 5).save(file, "PNG"));
  const QByteArray encodedPath = QUrl::fromLocalFile(file).path(QUrl::FullyEncoded).toUtf8();
  for (const QString& host : {QStringLiteral("localhost"), QStringLiteral("LocalHost"), QSysInfo::machineHostName()}) {
    SCOPED_TRACE(host.toStdString());
    const QByteArray uri = "file://" + QUrl::toAce(host) + encodedPath;
    SetClipboard([](QMimeData& d) { d.setText("placeholder"); });
    SetClipboard([&](QMimeData& d) { d.setData("text/uri-list", uri + "\r\n"); });
    ASSERT_TRUE(PasteEnabled());
    RunWithDialogs([&] { Commands()->Execute(ID_EDIT_PASTE); }, {"No"});
    EXPECT_EQ(Picture(), Rgb32(PatternImage(9, 5))) << uri.toStdString();

    Start(PatternImage(6, 6));
    QMimeData data;
    data.setData("text/uri-list", uri);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(program->view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    RunWithDialogs([&] { QApplication::sendEvent(program->view->viewport(), &drop); }, {"No"});
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Picture(), Rgb32(PatternImage(9, 5)));
    Start(PatternImage(6, 6));
  }
}

// ---------------------------------------------------------------------------
// Drag and drop on the view

class Drop : public PasteDrop {
 protected:
  // The view is a scroll area, which receives its drag events through the viewport, so the events
  // are sent there.
  QWidget* Target() const { return program->view->viewport(); }
  QPoint Inside() const { return Target()->rect().center(); }

  // A drag entering with `data`: accepted, and the action it reports.
  std::pair<bool, Qt::DropAction> Enter(const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    // The source offers copy, move and link, leaving the choice to the view. The event keeps a
    // pointer to `data`, which must therefore outlive the call.
    QDragEnterEvent enter(Inside(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(Target(), &enter);
    return {enter.isAccepted(), enter.dropAction()};
  }
  std::pair<bool, Qt::DropAction> Move(const QMimeData& data, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QDragMoveEvent move(Inside(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(Target(), &move);
    return {move.isAccepted(), move.dropAction()};
  }
  void Leave() {
    QDragLeaveEvent leave;
    QApplication::sendEvent(Target(), &leave);
  }
  // Enters with `data` and drops it, as a real drag does: Qt delivers the
  // drop only to the widget that accepted the enter.
  bool DropData(const QMimeData& data) {
    // A refused enter ends the attempt, so false can mean either that the drag was refused or that
    // the drop failed. No leave event follows a drop.
    if (!Enter(data).first) return false;
    QDropEvent drop(Inside(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target(), &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
  }
  QString WriteImageFile(const QString& name, const QImage& image, const char* format) {
    const QString path = program->dir.file(name);
    return image.save(path, format) ? path : QString();
  }
};

TEST_F(Drop, ViewIsADropTargetAndShowsCopyOnlyForImportableData) {
  Start(PatternImage(30, 20));
  EXPECT_TRUE(program->view->acceptDrops());
  const QString jpeg = WriteImageFile("Photo.JPG", PatternImage(10, 10), "JPEG");
  const QString text = program->dir.file("notes.txt");
  const QString svg = program->dir.file("clip.svg");
  QFile(text).open(QIODevice::WriteOnly);
  const QByteArray jpegPath = QUrl::fromLocalFile(jpeg).path(QUrl::FullyEncoded).toUtf8();
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> fill;
    bool accepted;
  };
  const Case cases[] = {
      {"one JPEG file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(jpeg)}); }, true},
      {"image data", [](QMimeData& d) { d.setImageData(PatternImage(3, 3)); }, true},
      {"DIB", [](QMimeData& d) { d.setData("image/bmp", DibOf(PatternImage(3, 3))); }, true},
      {"two image files", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(jpeg), QUrl::fromLocalFile(jpeg)}); }, false},
      {"two image files and image data",
       [&](QMimeData& d) {
         d.setUrls({QUrl::fromLocalFile(jpeg), QUrl::fromLocalFile(jpeg)});
         d.setImageData(PatternImage(3, 3));
       },
       true},
      {"a text file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(text)}); }, false},
      {"a webp file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(program->dir.file("clip.webp"))}); }, true},
      {"an svg file", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(svg)}); }, false},
      {"a JPEG named with localhost", [&](QMimeData& d) { d.setData("text/uri-list", "file://localhost" + jpegPath); },
       true},
      {"a JPEG on the web", [](QMimeData& d) { d.setData("text/uri-list", "https://example.com/a.jpg"); }, false},
      {"plain text", [](QMimeData& d) { d.setText("x"); }, false},
  };
  for (const Case& c : cases) {
    for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                                       Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      SCOPED_TRACE(testing::Message() << c.what << ", keys " << int(keys));
      QMimeData data;
      c.fill(data);
      const auto [accepted, action] = Enter(data, keys);
      EXPECT_EQ(accepted, c.accepted);
      EXPECT_EQ(program->view->dropAccepted, c.accepted ? 1 : 0);
      if (c.accepted) EXPECT_EQ(action, Qt::CopyAction);
      if (c.accepted) {
        // Qt sends moves only to the widget that took the enter.
        const auto [moveAccepted, moveAction] = Move(data, keys);
        EXPECT_TRUE(moveAccepted);
        EXPECT_EQ(moveAction, Qt::CopyAction);
      }
      Leave();
      EXPECT_EQ(program->view->dropAccepted, 0);
    }
  }
  // The drag never decoded anything: the picture is the one opened.
  EXPECT_EQ(Picture(), Rgb32(PatternImage(30, 20)));
}

TEST_F(Drop, DroppingAFileReplacesThePictureUpright) {
  Start();
  // Stored lying on its side with orientation 6: upright it is 9 wide, 14 high.
  const QImage upright = PatternImage(9, 14);
  const QString path = program->dir.file("Photo.png");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The 9 x 14 picture becomes 14 x 9 when turned clockwise, and mirroring both ways adds a half
  // turn, which leaves it a quarter turn anticlockwise. Orientation 6 asks for a clockwise quarter
  // turn, giving 9 x 14 again.
  file.write(transfer_testing::PngWithOrientation(
      transfer_testing::TurnedClockwise(upright).mirrored(true, true), 6));
  // Writes are buffered; closing puts the whole file on disk before the drop reads it.
  file.close();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const auto log = RunWithDialogs([&] { EXPECT_TRUE(DropData(data)); });
  EXPECT_TRUE(log.messages.isEmpty());
  EXPECT_EQ(Picture(), Rgb32(upright));
  EXPECT_EQ(Title(), QString::fromUtf8("無題 * - Velmora"));
  EXPECT_EQ(Entries(), 1);
  // The drop leaves the flag as the drag set it.
  EXPECT_EQ(program->view->dropAccepted, 1);
}

TEST_F(Drop, CancelAtTheQuestionKeepsTheDocumentYetTheDropIsTaken) {
  StartEdited();
  const auto state = program->doc->history.current;
  const int entries = Entries();
  QMimeData data;
  data.setData("image/bmp", DibOf(PatternImage(7, 7)));

  // The drop counts as taken because the data loaded. Cancel declines the replacement of the
  // document, not the data, so the source still sees a copy.
  auto log = RunWithDialogs([&] { EXPECT_TRUE(DropData(data)); }, {"Cancel"});
  EXPECT_EQ(log.messages, QStringList{kQuestion});
  EXPECT_EQ(program->doc->history.current, state);
  EXPECT_EQ(Entries(), entries);

  log = RunWithDialogs([&] { EXPECT_TRUE(DropData(data)); }, {"No"});
  EXPECT_EQ(log.messages, QStringList{kQuestion});
  EXPECT_EQ(Picture(), Rgb32(PatternImage(7, 7)));
}

// Qt answers a source with one of the actions it offered, whatever the
// target asks for: a source offering move alone would hear "moved" and
// may delete its file. Such a drag is refused at every step.
TEST_F(Drop, ASourceThatOffersNoCopyIsRefused) {
  Start(PatternImage(30, 20));
  const QString png = WriteImageFile("a.png", PatternImage(10, 10), "PNG");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(png)});
  for (Qt::DropActions offered : {Qt::DropActions(Qt::MoveAction), Qt::DropActions(Qt::MoveAction | Qt::LinkAction),
                                  Qt::DropActions(Qt::LinkAction)}) {
    SCOPED_TRACE(int(offered));
    QDragEnterEvent enter(Inside(), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // A drag taken while it offered copy, then offering move alone (the
    // user pressed Shift over the window).
    ASSERT_TRUE(Enter(data).first);
    QDragMoveEvent move(Inside(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(Target(), &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(Inside(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    const auto log = RunWithDialogs([&] { QApplication::sendEvent(Target(), &drop); });
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(log.messages.isEmpty());
    Leave();
  }
  EXPECT_EQ(Picture(), Rgb32(PatternImage(30, 20)));
}

// Data that passes the drag's quick test and then fails to load.
TEST_F(Drop, DataThatDoesNotLoadIsNotDropped) {
  StartEdited();
  const auto state = program->doc->history.current;
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> fill;
  };
  const Case cases[] = {
      {"a missing file", [this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(program->dir.file("gone.png"))}); }},
      {"a broken DIB", [](QMimeData& d) { d.setData("image/bmp", QByteArray(70, '\x02')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData data;
    c.fill(data);
    // Shows that the case gets past the drag: a file is judged by its name and a DIB by its
    // presence, so the failure must come from loading at the drop.
    ASSERT_TRUE(Enter(data).first);
    // Built here instead of through DropData, whose single result would hide the event's accepted
    // flag and action.
    QDropEvent drop(Inside(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    const auto log = RunWithDialogs([&] { QApplication::sendEvent(Target(), &drop); });
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);  // no copy reported to the source
    // The edited document would bring up the save question if the drop asked before loading, so an
    // empty log also checks the order of those steps.
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_EQ(program->doc->history.current, state);
  }
}

}  // namespace
