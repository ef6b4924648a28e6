#include "framework/BusyWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>
#ifdef VELMORA_TEST_HOOKS
#include <QFileInfo>
#include <chrono>
#endif

#include "framework/WaitCursor.h"

namespace {

int g_busy = 0;
int g_noLoop = 0;

constexpr int kStatusDelayMs = 500;

#ifdef VELMORA_TEST_HOOKS
std::function<void()> g_hold;

// The end-to-end tests' gate: a file whose existence holds every step.
void HoldWhileGateExists() {
  const QString gate = qEnvironmentVariable("VELMORA_TEST_BUSY_GATE");
  if (gate.isEmpty()) return;
  while (QFileInfo::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif

// Closing the window in the middle of a step would ask about saving while
// the save runs: the request waits, and is carried out once the step is
// over (the user asked to quit, and meant it).
class CloseBlocker : public QObject {
 public:
  std::vector<QPointer<QWidget>> closing;  // windows asked to close meanwhile

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      auto* window = static_cast<QWidget*>(watched);
      if (std::find(closing.begin(), closing.end(), window) == closing.end()) closing.emplace_back(window);
      event->ignore();
      return true;
    }
    return false;
  }
};

// Closes the windows once no step works and no dialog or menu is up (one
// that the end of the step brought up must be answered first).
void CloseWhenIdle(std::vector<QPointer<QWidget>> windows) {
  if (windows.empty()) return;
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, windows] {
    if (IsBusy() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    poll->stop();
    poll->deleteLater();
    for (const QPointer<QWidget>& window : windows) {
      if (window && window->isVisible()) window->close();
    }
  });
  poll->start();
}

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

#ifdef VELMORA_TEST_HOOKS
void SetBusyHoldForTesting(std::function<void()> hold) { g_hold = std::move(hold); }
#endif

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
#ifdef VELMORA_TEST_HOOKS
      if (g_hold) g_hold();
      HoldWhileGateExists();
#endif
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
  CloseWhenIdle(blocker.closing);
  // Paints during the step showed the last finished scene, and a resize
  // meanwhile left parts of the windows drawn from nothing newer: every
  // widget draws its current state now. Each is asked itself: an update of
  // the window alone was seen to leave the view inside it unpainted.
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->isVisible()) w->update();
  }
  if (failure) std::rethrow_exception(failure);
}
