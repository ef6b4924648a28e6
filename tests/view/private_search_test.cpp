// 個人情報を探す in the whole program: frames over the details' own
// characters as one history entry, the count by kind, the user's words
// from their file; the offer to fill; the check that never gives a false
// all-clear, and its marks and message going when their state goes.
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "dialogs/WordListDialog.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "view_fixture.h"

using namespace ids;
using view_testing::Program;

namespace {

QString StatusText(Program& p) { return p.frame->StatusBar()->currentMessage(); }

bool WaitForSearchEnd(Program& p) {
  return QTest::qWaitFor([&] { return !p.view->SearchRunning(); }, 120000);
}

// A line of the page: where its text starts, and the piece that matters
// (from `from` to `to` characters into it).
struct PageLine {
  QString text;
  int from, to;
  QColor ink, paper;
};

const int kLeft = 40, kTop = 40, kPitch = 60;

QFont PageFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(24);
  return font;
}

QImage Page(const std::vector<PageLine>& lines, int width = 900) {
  QImage page(width, kTop * 2 + kPitch * int(lines.size()), QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter p(&page);
  p.setFont(PageFont());
  const QFontMetrics fm(PageFont());
  for (size_t i = 0; i < lines.size(); ++i) {
    const int base = kTop + kPitch * int(i) + fm.ascent();
    if (lines[i].paper != Qt::white) {
      p.fillRect(QRect(kLeft - 12, base - fm.ascent() - 10, fm.horizontalAdvance(lines[i].text) + 24,
                       fm.height() + 20),
                 lines[i].paper);
    }
    p.setPen(lines[i].ink);
    p.drawText(kLeft, base, lines[i].text);
  }
  return page;
}

// The piece's ink box in picture pixels.
QRect PieceOf(const std::vector<PageLine>& lines, size_t i) {
  const QFontMetrics fm(PageFont());
  const QString& t = lines[i].text;
  const int x0 = kLeft + fm.horizontalAdvance(t.left(lines[i].from));
  const int x1 = kLeft + fm.horizontalAdvance(t.left(lines[i].to));
  const int base = kTop + kPitch * int(i) + fm.ascent();
  return QRect(QPoint(x0, base - fm.ascent()), QPoint(x1 - 1, base + fm.descent() - 1));
}

QRect InPicture(const BlurFrame& f, const QImage& picture) {
  return QRect(f.x + picture.width() / 2, f.y + picture.height() / 2, f.width, f.height);
}

const std::vector<PageLine> kDetails = {
    {QStringLiteral("Mail qgp@example.com today"), 5, 20, Qt::black, Qt::white},
    {QStringLiteral("Call +44 20 7946 0958 or later"), 5, 21, Qt::black, Qt::white},
    {QStringLiteral("Card 4111 1111 1111 1111 works"), 5, 24, Qt::black, Qt::white},
    {QStringLiteral("Ask Kim Brandt first"), 4, 14, Qt::black, Qt::white},
};

TEST(PrivateSearch, FramesTheDetailsCharactersAsOneEntry) {
  ASSERT_TRUE(WriteWordList({QStringLiteral("Kim Brandt")}));
  const QImage page = Page(kDetails);
  Program p(page);
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  const size_t entries = p.doc->history.entries.size();
  ASSERT_TRUE(cmds->Execute(ID_DETECT_PRIVATE));
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_EQ(p.doc->history.entries.size(), entries + 1);
  EXPECT_EQ(StatusText(p), QString::fromUtf8("メールアドレス 1、電話番号 1、カード番号 1、隠す言葉 1 を見つけました。"
                                             "ぼかし・モザイクの下の文字は読み戻されることがあります"));
  const std::vector<BlurFrame>& frames = p.State().frames;
  ASSERT_EQ(frames.size(), kDetails.size());
  for (size_t i = 0; i < kDetails.size(); ++i) {
    SCOPED_TRACE(kDetails[i].text.toStdString());
    const QRect piece = PieceOf(kDetails, i);
    // The detail's frame covers its ink and leaves the words before and
    // after it bare.
    const QRect* found = nullptr;
    QRect frame;
    for (const BlurFrame& f : frames) {
      frame = InPicture(f, page);
      if (frame.intersects(piece)) {
        found = &piece;
        break;
      }
    }
    ASSERT_NE(found, nullptr);
    const QFontMetrics fm(PageFont());
    const int before = kLeft + fm.horizontalAdvance(kDetails[i].text.left(kDetails[i].from - 1));
    const int after = kLeft + fm.horizontalAdvance(kDetails[i].text.left(kDetails[i].to + 1));
    EXPECT_LE(frame.left(), piece.left() + 1);
    EXPECT_GE(frame.right(), piece.right() - 1);
    EXPECT_GT(frame.left(), before);
    EXPECT_LT(frame.right(), after);
  }

  // One undo takes the whole search back.
  ASSERT_TRUE(cmds->Execute(ID_EDIT_UNDO));
  EXPECT_TRUE(p.State().frames.empty());
}

TEST(PrivateSearch, TheOfferToFillChangesNothingUntilTaken) {
  Program p(Page(kDetails));
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  ASSERT_TRUE(cmds->Execute(ID_HIDE_MOSAIC));
  ASSERT_TRUE(cmds->Execute(ID_DETECT_PRIVATE));
  ASSERT_TRUE(WaitForSearchEnd(p));
  auto* offer = p.frame->StatusBar()->findChild<QToolButton*>(QStringLiteral("offerFill"));
  ASSERT_NE(offer, nullptr);
  EXPECT_TRUE(offer->isVisible());
  EXPECT_EQ(offer->text(), QString::fromUtf8("塗りつぶしで隠す"));
  EXPECT_EQ(p.State().hideStyle, kHideMosaic);
  const size_t entries = p.doc->history.entries.size();
  QTest::mouseClick(offer, Qt::LeftButton);
  EXPECT_EQ(p.State().hideStyle, kHideFill);
  EXPECT_FALSE(offer->isVisible());
  EXPECT_GE(p.doc->history.entries.size(), entries);

  // Under a fill, nothing can be read back: no offer.
  ASSERT_TRUE(cmds->Execute(ID_DELETE_ALL_FRAMES));
  ASSERT_TRUE(cmds->Execute(ID_DETECT_PRIVATE));
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_FALSE(offer->isVisible());

  // Another message takes the offer away.
  ASSERT_TRUE(cmds->Execute(ID_HIDE_BLUR));
  ASSERT_TRUE(cmds->Execute(ID_DELETE_ALL_FRAMES));
  ASSERT_TRUE(cmds->Execute(ID_DETECT_PRIVATE));
  ASSERT_TRUE(WaitForSearchEnd(p));
  EXPECT_TRUE(offer->isVisible());
  p.frame->StatusBar()->showMessage(QStringLiteral("other"));
  EXPECT_FALSE(offer->isVisible());
}

// The check's false all-clears: a frame over part of a word (the domain of
// an address), and a word in light print on a dark ground.
TEST(PrivateSearch, TheCheckNeverSaysNothingWhenAWordIsPartlyHidden) {
  const std::vector<PageLine> lines = {
      // Less than half of the word: "ple.com" of the address.
      {QStringLiteral("Mail qgp@example.com today"), 13, 20, Qt::black, Qt::white},
      {QStringLiteral("Door code 4711"), 10, 14, Qt::white, QColor(0x2b, 0x6c, 0xb0)},
  };
  const QImage page = Page(lines);
  Program p(page);
  ASSERT_TRUE(p.ok);
  CCommandManager* cmds = p.frame->Commands();
  const int w = page.width(), h = page.height();
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text.toStdString());
    const QRect piece = PieceOf(lines, i);
    p.State().frames = {BlurFrame{Rectangle, piece.x() - w / 2, piece.y() - h / 2, piece.width(), piece.height()}};
    p.view->RecordAndRefresh();
    ASSERT_TRUE(cmds->Execute(ID_CHECK_HIDDEN));
    ASSERT_TRUE(WaitForSearchEnd(p));
    EXPECT_NE(StatusText(p), QString::fromUtf8("文字を見つけた枠はありません"));
    bool marked = false;
    for (const QRect& m : p.view->checkMarks) marked = marked || m.intersects(piece);
    EXPECT_TRUE(marked);
  }

  // The marks and the message go when the style changes, or the frames,
  // or the picture.
  ASSERT_FALSE(p.view->checkMarks.empty());
  const QString told = StatusText(p);
  ASSERT_TRUE(cmds->Execute(ID_HIDE_FILL));
  cmds->UpdateCommandUI();  // as the window does once the command is done
  EXPECT_TRUE(p.view->checkMarks.empty());
  EXPECT_NE(StatusText(p), told);

  ASSERT_TRUE(cmds->Execute(ID_HIDE_BLUR));
  ASSERT_TRUE(cmds->Execute(ID_CHECK_HIDDEN));
  ASSERT_TRUE(WaitForSearchEnd(p));
  ASSERT_FALSE(p.view->checkMarks.empty());
  bool opened = false;
  // The save-changes question is answered No.
  testing_support::RunWithDialogs(
      [&] {
        opened = p.OpenPicture(Page({{QStringLiteral("nothing here"), 0, 1, Qt::black, Qt::white}}),
                               QStringLiteral("other.png"));
      },
      {QStringLiteral("No")});
  ASSERT_TRUE(opened);
  cmds->UpdateCommandUI();
  EXPECT_TRUE(p.view->checkMarks.empty());
  EXPECT_NE(StatusText(p), told);
}

// The word list's dialog writes the file it reads, whole, for the user only.
TEST(PrivateSearch, TheWordListDialogKeepsTheWordsInTheirFile) {
  QFile::remove(WordListPath());
  Program p;
  ASSERT_TRUE(p.ok);
  bool typed = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CWordListDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    QPlainTextEdit* edit = dialog->editor();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("  Kim Brandt  "));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Return);
    // Japanese arrives through the input method, as a committed string.
    QInputMethodEvent input;
    input.setCommitString(QString::fromUtf8("山田太郎"));
    QApplication::sendEvent(edit, &input);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    typed = true;
  });
  ASSERT_TRUE(p.frame->Commands()->Execute(ID_DETECT_WORDS));
  ASSERT_TRUE(typed);
  QFile file(WordListPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8("Kim Brandt\n山田太郎\n"));
  EXPECT_EQ(QFileInfo(WordListPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
  EXPECT_EQ(ReadWordList(), (QStringList{QStringLiteral("Kim Brandt"), QString::fromUtf8("山田太郎")}));

  // The dialog opens with the file's words; Cancel leaves the file as it was.
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CWordListDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    shown = dialog->editor()->toPlainText();
    QTest::keyClicks(dialog->editor(), QStringLiteral("more"));
    dialog->reject();
  });
  ASSERT_TRUE(p.frame->Commands()->Execute(ID_DETECT_WORDS));
  EXPECT_EQ(shown, QString::fromUtf8("Kim Brandt\n山田太郎"));
  EXPECT_EQ(ReadWordList().size(), 2);
  QFile::remove(WordListPath());
}

}  // namespace
