// While a save, a copy or a whole-picture blur works on the document, the
// window keeps repainting and everything else that arrives is kept away
// from the document: a drop is refused, commands do nothing, a resize
// shows nothing undrawn, and a clipboard request is answered from what is
// ready. After the step the view shows the current scene at the new size.
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <random>

#include "../view/view_fixture.h"
#include "framework/BusyWork.h"
#include "framework/CmdUI.h"
#include "resources/ids.h"

namespace {

using namespace ids;
using view_testing::Program;

QImage Noise(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  std::mt19937 rng(5);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = rng() | 0xFF000000u;
  }
  return picture;
}

struct Step {
  const char* name;
  std::function<void(Program&)> run;
};

TEST(BusySteps, NothingReachesTheDocumentWhileAStepWorks) {
  testing_support::TempDir dir;
  const Step steps[] = {
      {"save", [](Program& p) { p.doc->SaveAs(); }},
      {"copy", [](Program& p) { p.frame->Commands()->Execute(ID_EDIT_COPY); }},
      {"blur",
       [](Program& p) {
         p.State().blurLevel = 37;  // not made yet: the repaint blurs the whole picture
         p.view->Repaint();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Program program(Noise(240, 160), QSize(500, 400));
    ASSERT_TRUE(program.ok);
    CUndoItem& state = program.State();
    state.frames = {BlurFrame{Rectangle, -30, -20, 50, 40}};
    state.blurInside = 0;
    program.doc->history.RecordChange(kChangeEdit);  // something to undo
    program.view->Repaint();
    // Something of this program's on the clipboard, to be asked for.
    auto* offered = new QMimeData;
    offered->setData(QStringLiteral("image/png"), QByteArray("png bytes"));
    QGuiApplication::clipboard()->setMimeData(offered);

    const auto holder = state.image;
    const auto frames = state.frames;
    const int entries = int(program.doc->history.entries.size());
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(program.path)});

    // The step waits until the watch below has done its part.
    testing_support::BusyHold hold;
    int ticks = 0, dropsAccepted = 0, commandsRun = 0, undrawn = 0;
    QByteArray answered;
    QSize resized;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!IsBusy()) return;
      QWidget* port = program.view->viewport();
      port->repaint();
      if (ticks > 1) hold.Release();
      if (ticks++ != 1) return;
      // A drag over the view and a drop on it.
      const QPointF at(port->rect().center());
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &drop, Qt::LeftButton, {});
      QCoreApplication::sendEvent(port, &enter);
      dropsAccepted += enter.isAccepted();
      QDropEvent dropped(at, Qt::CopyAction, &drop, Qt::LeftButton, {});
      QCoreApplication::sendEvent(port, &dropped);
      dropsAccepted += dropped.isAccepted();
      // Commands, as keys and menus would run them.
      for (int id : {ID_EDIT_UNDO, ID_DELETE_LAST_FRAME, ID_DELETE_ALL_FRAMES, ID_BLUR_INSIDE, ID_EDIT_PASTE}) {
        commandsRun += program.frame->Commands()->Execute(id);
      }
      // Another program asks for the clipboard's picture.
      if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) answered = data->data("image/png");
      // The window grows: the view's new buffers show no memory nobody drew.
      program.frame->resize(program.frame->size() + QSize(120, 90));
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      port->repaint();
      resized = program.view->screenBitmap.size();
      const QImage& shown = program.view->screenBitmap;
      const QRgb background = program.view->backgroundRgb | 0xFF000000u;
      for (int y = 0; y < shown.height(); y += 7) {
        for (int x = 500; x < shown.width(); x += 7) undrawn += (shown.pixel(x, y) | 0xFF000000u) != background;
      }
    });
    watch.start(10);
    const int paintsBefore = program.view->paintCount;
    // Any question asked (none should be) is answered いいえ.
    const auto log = testing_support::RunWithDialogs([&] { step.run(program); }, {"No", "No", "No"},
                                                     [&](QFileDialog* dlg) {
                                                       testing_support::AcceptFileDialog(dlg, dir.file("out.png"));
                                                     });
    watch.stop();
    EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join(" / ").toStdString();

    ASSERT_GT(ticks, 1) << "the step never let the window run";
    EXPECT_EQ(dropsAccepted, 0);
    EXPECT_EQ(commandsRun, 0);
    EXPECT_EQ(answered, QByteArray("png bytes"));
    EXPECT_GT(resized.width(), 500);
    EXPECT_EQ(undrawn, 0);
    EXPECT_EQ(program.State().image, holder);
    EXPECT_EQ(program.State().frames, frames);
    EXPECT_EQ(int(program.doc->history.entries.size()), entries);

    // After the step the view composes the current scene at its new size,
    // with no input needed: what it shows is a fresh composition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.view->paintCount > paintsBefore; }, 10000));
    QCoreApplication::processEvents();
    const QImage after = program.view->screenBitmap.copy();
    EXPECT_EQ(after.size(), resized);
    // The same inputs composed once more from nothing give the same pixels.
    program.view->backgroundRgb ^= 1;
    program.view->viewport()->repaint();
    program.view->backgroundRgb ^= 1;
    program.view->viewport()->repaint();
    EXPECT_EQ(program.view->screenBitmap, after);
    QGuiApplication::clipboard()->clear();
  }
}

}  // namespace
