#pragma once
// Long steps (a save, a copy, a whole-picture blur) run on a worker thread
// while the window stays alive: it repaints, keeps its wait cursor and takes
// no input until the step is done, as a modal step should.
#include <QString>
#include <functional>

// Runs `work` on a worker thread and returns when it is done. Meanwhile the
// user-interface thread goes on handling everything but user input (which
// waits until the end, as it would behind a blocked window) and closing
// requests (carried out once the step is over and no dialog is up); from
// half a second on, the main window's status bar
// shows `statusText`, and the previous message comes back at the end.
// While IsBusy() is true the document is handed over to `work`: the
// user-interface thread neither changes it (commands and drops are refused,
// input waits) nor reads what `work` may write (paints show the last
// finished scene instead of composing). `work` must touch nothing else the
// user interface reads. At the end every visible widget repaints. Within
// another busy step, inside a paint (CNoBusyLoop) or on a thread other than
// the user interface's, `work` simply runs here and now.
void RunBusy(const QString& statusText, const std::function<void()>& work);

// Shows `text` in the main window's status bar once the events queued now
// have been handled (the open and initial update that led to it write their
// own texts first); nothing when there is no main window then.
void ShowStatusTextSoon(const QString& text);

// Whether a step started by RunBusy is running.
bool IsBusy();

#ifdef VELMORA_TEST_HOOKS
// Test builds only: a step's worker runs `hold` before its work, so a test
// can keep the step open for as long as it needs, however fast the machine.
// Empty (the default): no hold. The built program also holds every step
// while the file named by VELMORA_TEST_BUSY_GATE exists.
void SetBusyHoldForTesting(std::function<void()> hold);
#endif

// While one exists, RunBusy runs its work directly: a paint must not spin an
// event loop of its own.
class CNoBusyLoop {
 public:
  CNoBusyLoop();
  ~CNoBusyLoop();
  CNoBusyLoop(const CNoBusyLoop&) = delete;
  CNoBusyLoop& operator=(const CNoBusyLoop&) = delete;
};
