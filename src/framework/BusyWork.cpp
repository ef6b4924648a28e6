#include "framework/BusyWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <exception>
#include <thread>

#include "framework/WaitCursor.h"

namespace {

int g_busy = 0;
int g_noLoop = 0;

constexpr int kStatusDelayMs = 500;

// Closing the window in the middle of a step would ask about saving while
// the save runs: the request is dropped, the user can ask again after.
class CloseBlocker : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      event->ignore();
      return true;
    }
    return false;
  }
};

QStatusBar* MainStatusBar() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* frame = qobject_cast<QMainWindow*>(w)) {
      if (auto* bar = frame->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
    }
  }
  return nullptr;
}

}  // namespace

bool IsBusy() { return g_busy > 0; }

void ShowStatusTextSoon(const QString& text) {
  QTimer::singleShot(0, QCoreApplication::instance(), [text] {
    if (QStatusBar* bar = MainStatusBar()) bar->showMessage(text);
  });
}

CNoBusyLoop::CNoBusyLoop() { ++g_noLoop; }
CNoBusyLoop::~CNoBusyLoop() { --g_noLoop; }

void RunBusy(const QString& statusText, const std::function<void()>& work) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  const bool uiThread = app && QThread::currentThread() == app->thread();
  if (!uiThread || g_busy > 0 || g_noLoop > 0) {
    if (uiThread && g_busy == 0) {
      CWaitCursor wait;  // a step inside a paint still shows that it works
      work();
    } else {
      work();
    }
    return;
  }
  ++g_busy;
  CWaitCursor wait;
  CloseBlocker blocker;
  app->installEventFilter(&blocker);

  QEventLoop loop;
  QPointer<QStatusBar> bar;
  QString previous;
  QTimer status;
  status.setSingleShot(true);
  QObject::connect(&status, &QTimer::timeout, [&] {
    bar = MainStatusBar();
    if (!bar) return;
    previous = bar->currentMessage();
    bar->showMessage(statusText);
  });
  status.start(kStatusDelayMs);

  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();  // thrown again here, on the caller's thread
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();

  status.stop();
  if (bar) bar->showMessage(previous);
  app->removeEventFilter(&blocker);
  --g_busy;
  // Paints during the step showed the last finished scene, and a resize
  // meanwhile left parts of the windows drawn from nothing newer: every
  // widget draws its current state now. Each is asked itself: an update of
  // the window alone was seen to leave the view inside it unpainted.
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->isVisible()) w->update();
  }
  if (failure) std::rethrow_exception(failure);
}
