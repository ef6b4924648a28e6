// Stopping a search never waits for its detector. The test build holds a
// search's detector at a gate that ignores the stop request, as a detector
// busy in a library call does: Esc, another command and a new picture
// (opened, pasted, dropped) each return control at once with the detector
// still held, the status bar tells the truth for the picture now shown, and
// nothing of the stopped search arrives later.
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <condition_variable>
#include <mutex>

#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "view/DetectSearch.h"
#include "view_fixture.h"

using namespace ids;
using view_testing::Program;

namespace {

#ifdef VELMORA_SEARCH_HOLD

// Holds each search's detector of one kind until opened; the others pass.
class Gate {
 public:
  explicit Gate(unsigned kind) : m_kind(kind) {
    CDetectSearch::hold = [this](unsigned kind, const std::atomic<bool>&) {
      if (kind != m_kind) return;
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_entered;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_open; });
    };
  }
  ~Gate() {
    Open();
    // The held searches end on their own threads once let through.
    EXPECT_TRUE(CDetectSearch::WaitForThreads(120000));
    CDetectSearch::hold = nullptr;
  }
  // Waits (on the test's thread, never the program's) until `n` detectors
  // have reached the gate.
  bool WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_entered >= n; });
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entered;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  const unsigned m_kind;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  bool m_open = false;
};

QImage Sample() { return QImage(QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/detect-sample.png")); }

QString StatusText(Program& p) { return p.frame->StatusBar()->currentMessage(); }

// Whether the event loop turns: a timer started now fires.
bool LoopTurns() {
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  return QTest::qWaitFor([&] { return fired; }, 5000);
}

enum class Stop { Esc, Command, Open, Paste, Drop };

// Stops the running search the way a user would.
void StopBy(Stop how, Program& p, const QImage& other) {
  CCommandManager* cmds = p.frame->Commands();
  switch (how) {
    case Stop::Esc: {
      cmds->UpdateCommandUI();
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, Qt::Key_Escape);
      break;
    }
    case Stop::Command:
      ASSERT_TRUE(cmds->Execute(ID_MODE_ELLIPSE));
      break;
    case Stop::Open:
      ASSERT_TRUE(p.OpenPicture(other, QStringLiteral("other.png")));
      break;
    case Stop::Paste: {
      auto* data = new QMimeData;
      data->setImageData(other);
      QGuiApplication::clipboard()->setMimeData(data);
      QCoreApplication::processEvents();
      ASSERT_TRUE(cmds->Execute(ID_EDIT_PASTE));
      QCoreApplication::processEvents();
      break;
    }
    case Stop::Drop: {
      const QString file = p.dir.file(QStringLiteral("dropped.png"));
      ASSERT_TRUE(other.save(file));
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(file)});
      QWidget* target = p.view->viewport();
      const QPoint at = target->rect().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      ASSERT_TRUE(enter.isAccepted());
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
      ASSERT_TRUE(drop.isAccepted());
      QCoreApplication::processEvents();
      break;
    }
  }
}

// Every way to stop, in each detector's turn of すべて探す.
TEST(SearchStop, StopReturnsAtOnceWhileTheDetectorIsHeld) {
  const QImage other = view_testing::Pattern(64, 48);
  const struct {
    const char* what;
    Stop how;
    bool newPicture;
  } stops[] = {{"Esc", Stop::Esc, false},
               {"another command", Stop::Command, false},
               {"a picture opened", Stop::Open, true},
               {"a picture pasted", Stop::Paste, true},
               {"a picture dropped", Stop::Drop, true}};
  const struct {
    const char* what;
    unsigned kind;
  } phases[] = {{"faces", kFindFaces}, {"codes", kFindCodes}, {"text", kFindText}};
  for (const auto& phase : phases) {
    for (const auto& stop : stops) {
      SCOPED_TRACE(std::string(stop.what) + " while finding " + phase.what);
      Program p(Sample());
      ASSERT_TRUE(p.ok);
      const size_t entries = p.doc->history.entries.size();
      Gate gate(phase.kind);
      ASSERT_TRUE(p.frame->Commands()->Execute(ID_DETECT_ALL));
      ASSERT_TRUE(gate.WaitEntered(1));
      ASSERT_TRUE(p.view->SearchRunning());

      StopBy(stop.how, p, other);
      // Back here with the detector still at the gate: nothing waited for it.
      EXPECT_FALSE(p.view->SearchRunning());
      EXPECT_EQ(CDetectSearch::ThreadsAlive(), 1);
      EXPECT_TRUE(LoopTurns());
      if (stop.newPicture) {
        EXPECT_EQ(p.State().image->bitmap.size(), other.size());
        // What the new picture shows without any search.
        EXPECT_EQ(StatusText(p), LoadString(AFX_IDS_IDLEMESSAGE));
      } else {
        EXPECT_EQ(StatusText(p), QString::fromUtf8("検出を中止しました"));
      }
      const auto frames = p.State().frames;
      const QString status = StatusText(p);
      const size_t now = p.doc->history.entries.size();
      if (stop.how == Stop::Esc) {
        EXPECT_EQ(now, entries);
      }

      // Let through, the stopped search ends and delivers nothing.
      gate.Open();
      ASSERT_TRUE(QTest::qWaitFor([] { return CDetectSearch::ThreadsAlive() == 0; }, 120000));
      QTest::qWait(200);
      EXPECT_EQ(p.State().frames, frames);
      EXPECT_EQ(p.doc->history.entries.size(), now);
      EXPECT_EQ(StatusText(p), status);
    }
  }
  QGuiApplication::clipboard()->clear();
}

// A search let go still works until its detector looks up; the next one
// waits for it on its own thread, one more started meanwhile replaces that
// waiting one, and the last one then runs and delivers. Closing the program
// with a search held does not wait for it either.
TEST(SearchStop, OneAbandonedSearchWorksAtATime) {
  auto p = std::make_unique<Program>(Sample());
  ASSERT_TRUE(p->ok);
  CCommandManager* cmds = p->frame->Commands();
  Gate gate(kFindFaces);
  ASSERT_TRUE(cmds->Execute(ID_DETECT_ALL));
  ASSERT_TRUE(gate.WaitEntered(1));
  ASSERT_TRUE(cmds->Execute(ID_DETECT_ALL));  // stops the first one, starts the second
  ASSERT_TRUE(cmds->Execute(ID_DETECT_ALL));  // and the third
  ASSERT_TRUE(p->view->SearchRunning());
  // The second one gave up its turn at once; the third waits for the first.
  ASSERT_TRUE(QTest::qWaitFor([] { return CDetectSearch::ThreadsAlive() == 2; }, 120000));
  QTest::qWait(100);
  EXPECT_EQ(gate.Entered(), 1);
  EXPECT_EQ(CDetectSearch::ThreadsAlive(), 2);

  gate.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p->view->SearchRunning(); }, 120000));
  EXPECT_EQ(gate.Entered(), 2);
  EXPECT_EQ(p->State().frames.size(), 2u);  // the line of text and the code
  // (Under the default blur the message goes on to say that text can be
  // read back.)
  EXPECT_TRUE(p->frame->StatusBar()->currentMessage().startsWith(QString::fromUtf8("顔 0、文字 1、コード 1 を見つけました")))
      << p->frame->StatusBar()->currentMessage().toStdString();
}

TEST(SearchStop, ClosingTheProgramDoesNotWaitForAHeldSearch) {
  Gate gate(kFindText);
  auto p = std::make_unique<Program>(Sample());
  ASSERT_TRUE(p->ok);
  ASSERT_TRUE(p->frame->Commands()->Execute(ID_DETECT_TEXT));
  ASSERT_TRUE(gate.WaitEntered(1));
  p.reset();
  EXPECT_EQ(CDetectSearch::ThreadsAlive(), 1);
}

#else

TEST(SearchStop, NeedsTheTestBuildsHold) { GTEST_SKIP() << "built without VELMORA_SEARCH_HOLD"; }

#endif

}  // namespace
