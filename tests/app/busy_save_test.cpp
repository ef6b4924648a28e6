// A save of a big picture runs while the window stays alive: it repaints
// from the last scene, tells the user what it is doing, and the title, path
// and file change only once the save has succeeded.
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <random>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "document/KelvoDoc.h"
#include "framework/BusyWork.h"
#include "test_support.h"
#include "view/KelvoView.h"

namespace {

using testing_support::RunWithDialogs;
using testing_support::TempDir;

TEST(BusySave, TheWindowRepaintsAndTheTitleChangesOnlyAtTheEnd) {
  CKelvoApp app{{"velmora"}};
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.MainFrame();
  CKelvoDoc* doc = app.Document();
  CKelvoView* view = app.View();
  ASSERT_TRUE(frame && doc && view);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));

  QImage picture(600, 400, QImage::Format_RGB32);
  std::mt19937 rng(3);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) line[x] = rng() | 0xFF000000u;
  }
  auto holder = std::make_shared<CBitmapHolder>();
  ASSERT_TRUE(holder->LoadFromBitmap(picture));
  doc->ReplaceImage(holder);
  doc->history.current->frames = {BlurFrame{Ellipse, -120, -80, 180, 140}};
  const QString titleBefore = frame->windowTitle();
  const QString idle = frame->StatusBar()->currentMessage();

  TempDir dir;
  const QString target = dir.file("big.png");
  // What the user would see while the save runs, sampled by a timer that
  // also uncovers the view (asks it to repaint) on every tick.
  int busyTicks = 0;
  bool titleKept = true, statusShown = false;
  // Sizes of the target seen while busy: the file appears only whole, when
  // the worker renames it into place at its very end.
  QList<qint64> seenSizes;
  // The save is held open after its work until the window has been seen
  // running with the status text, however fast the machine writes.
  testing_support::BusyHold hold;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!IsBusy()) return;
    ++busyTicks;
    titleKept = titleKept && frame->windowTitle() == titleBefore;
    if (QFileInfo::exists(target)) seenSizes << QFileInfo(target).size();
    if (frame->StatusBar()->currentMessage() == QString::fromUtf8("保存しています…")) statusShown = true;
    view->viewport()->update();
    if (statusShown && busyTicks > 2) hold.Release();
  });
  watch.start(20);
  const int busyPaintsBefore = view->busyPaintCount;
  bool saved = false;
  RunWithDialogs([&] { saved = doc->SaveAs(); }, {},
                 [&](QFileDialog* dlg) { testing_support::AcceptFileDialog(dlg, target); });
  watch.stop();

  ASSERT_TRUE(saved);
  ASSERT_GT(busyTicks, 2) << "the save never let the window run";
  EXPECT_GT(view->busyPaintCount, busyPaintsBefore);
  EXPECT_TRUE(titleKept);
  for (qint64 size : seenSizes) EXPECT_EQ(size, QFileInfo(target).size()) << "a partial file was visible";
  EXPECT_LT(seenSizes.size(), busyTicks) << "the file was there before the save ended";
  EXPECT_TRUE(statusShown);
  EXPECT_EQ(frame->StatusBar()->currentMessage(), idle);
  EXPECT_NE(frame->windowTitle(), titleBefore);
  EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral("big.png")));
  const QImage back = QImageReader(target).read();
  ASSERT_EQ(back.size(), picture.size());
  // Outside the frame nothing is blurred: the first pixel comes back exactly.
  EXPECT_EQ(back.pixel(0, 0) | 0xFF000000u, picture.pixel(0, 0) | 0xFF000000u);
  app.ExitInstance();
}

}  // namespace
