// The main window's first moments and its last: it fits its screen, the
// Open dialog starts where pictures are, and Ctrl+Q pressed while a step
// works is carried out once the step is done.
#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "framework/BusyWork.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"
#include "test_support.h"

using testing_support::DialogLog;
using testing_support::RunWithDialogs;
using testing_support::TempDir;

namespace {

class WindowStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.InitInstance());
    frame = app.MainFrame();
    ASSERT_TRUE(frame);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  }
  void TearDown() override { app.ExitInstance(); }
  CKelvoApp app{{"velmora"}};
  CMainFrame* frame = nullptr;
};

}  // namespace

// Qt's offscreen screen is 800 × 600, smaller than the window's 900 × 700
// wish, as a 1920 × 1080 screen is at a scale factor of 2 (960 × 540).
TEST_F(WindowStart, TheFirstWindowFitsTheScreensAvailableArea) {
  const QRect available = frame->screen()->availableGeometry();
  ASSERT_LT(available.width(), 900);
  EXPECT_LE(frame->width(), available.width());
  EXPECT_LE(frame->height(), available.height());
  // A screen with room gets the whole wish.
  EXPECT_EQ(frame->FirstWindowSize(QSize(700, 500)), QSize(700, 500));
}

TEST_F(WindowStart, OpenStartsInThePicturesFolderTheFirstTime) {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  ASSERT_FALSE(pictures.isEmpty());
  ASSERT_TRUE(QDir().mkpath(pictures));
  // Started from a folder of its own, as from a terminal.
  TempDir started, elsewhere;
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(started.path()));
  QStringList shown;
  const auto open = [&](const QString& goTo) {
    frame->activateWindow();  // the keys go to the window, also after a dialog
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
    return RunWithDialogs([&] { QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier); }, {},
                          [&](QFileDialog* dlg) {
                            shown << QDir(dlg->directory()).canonicalPath();
                            if (!goTo.isEmpty()) dlg->setDirectory(goTo);
                            dlg->reject();
                          });
  };
  EXPECT_EQ(open(elsewhere.path()).fileDialogs, 1);
  // Later the dialog keeps to where the user went last.
  EXPECT_EQ(open(QString()).fileDialogs, 1);
  QDir::setCurrent(before);
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], QDir(pictures).canonicalPath());
  EXPECT_EQ(shown[1], QDir(elsewhere.path()).canonicalPath());
}

// Ctrl+Q arrives at the focused widget while a step holds the document
// (held open here until the key has been handled): the window closes once
// the step is done, not never.
TEST_F(WindowStart, CtrlQDuringABusyStepQuitsWhenItEnds) {
  std::atomic<bool> keyHandled{false};
  bool closedDuringStep = true;
  QTimer press;
  press.setSingleShot(true);
  QObject::connect(&press, &QTimer::timeout, [&] {
    EXPECT_TRUE(IsBusy());
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : frame, Qt::Key_Q, Qt::ControlModifier);
    closedDuringStep = !frame->isVisible();
    keyHandled = true;
  });
  press.start(0);
  RunBusy(QStringLiteral("保存しています…"), [&] {
    while (!keyHandled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(closedDuringStep);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 5000));
  EXPECT_EQ(frame->Commands()->Deferred(), 0);
}

// The window manager's close button, pressed while a step works: the
// window closes once the step is done.
TEST_F(WindowStart, ClosingTheWindowDuringABusyStepClosesItWhenItEnds) {
  std::atomic<bool> asked{false};
  bool closedDuringStep = true;
  QTimer press;
  press.setSingleShot(true);
  QObject::connect(&press, &QTimer::timeout, [&] {
    // As the platform hands on the window manager's request.
    frame->windowHandle()->close();
    closedDuringStep = !frame->isVisible();
    asked = true;
  });
  press.start(0);
  RunBusy(QStringLiteral("コピーしています…"), [&] {
    while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(closedDuringStep);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 5000));
}
